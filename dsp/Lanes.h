/*
 * Gives lane code one set of small functions over Float4 and Mask4, with the types and bodies
 * picked at compile time. Values go in through load, set or broadcast, pass through arithmetic by
 * value, and leave through store, lane0 or lane2. A comparison yields a Mask4, which select turns
 * into a choice per lane and bits into an integer to branch on. With SSE2 both names are the same
 * type, but in the portable form they are distinct structs, so code that mixes them compiles only
 * with SSE2.
 */
#pragma once

// Four single-precision lanes with the operations the oversampler and the clip curve
// need: SSE2 on x86 (always present on x86-64), plain arrays elsewhere. Every lane
// operation is the same IEEE single-precision operation as its scalar counterpart, with
// the operands in the same order, so vector and scalar code give identical bits.
// Define HALVORN_DSP_SCALAR to build the portable version on x86 too.

#if ! defined(HALVORN_DSP_SCALAR) && (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#define HALVORN_DSP_SSE2 1
#include <emmintrin.h>
#else
// Defined as 0 rather than left out, because LanePath.cpp uses it in ordinary expressions as well
// as in #if.
#define HALVORN_DSP_SSE2 0
#include <cmath>
#endif

namespace halvorn
{
namespace lanes
{
#if HALVORN_DSP_SSE2
    using Float4 = __m128;
    using Mask4 = __m128;

    // Unaligned access, so p needs no 16-byte alignment, only four readable floats.
    inline Float4 load (const float* p) noexcept { return _mm_loadu_ps (p); }
    inline void store (float* p, Float4 v) noexcept { _mm_storeu_ps (p, v); }
    inline Float4 set (float a, float b, float c, float d) noexcept { return _mm_setr_ps (a, b, c, d); }
    inline Float4 broadcast (float x) noexcept { return _mm_set1_ps (x); }
    inline float lane0 (Float4 v) noexcept { return _mm_cvtss_f32 (v); }
    // movehl brings lanes 2 and 3 down to 0 and 1, where the scalar read can reach lane 2.
    inline float lane2 (Float4 v) noexcept { return _mm_cvtss_f32 (_mm_movehl_ps (v, v)); }

    inline Float4 add (Float4 a, Float4 b) noexcept { return _mm_add_ps (a, b); }
    inline Float4 sub (Float4 a, Float4 b) noexcept { return _mm_sub_ps (a, b); }
    inline Float4 mul (Float4 a, Float4 b) noexcept { return _mm_mul_ps (a, b); }
    inline Float4 div (Float4 a, Float4 b) noexcept { return _mm_div_ps (a, b); }

    // fmin (a, b) and fmax (a, b) for a b that is never NaN: a NaN in a gives b.
    inline Float4 minOrSecond (Float4 a, Float4 b) noexcept { return _mm_min_ps (a, b); }
    inline Float4 maxOrSecond (Float4 a, Float4 b) noexcept { return _mm_max_ps (a, b); }

    // Flips the sign bit instead of computing 0 - v, which would leave +0 as +0 rather than give
    // -0.
    inline Float4 negate (Float4 v) noexcept { return _mm_xor_ps (_mm_set1_ps (-0.0f), v); }
    inline Float4 abs (Float4 v) noexcept { return _mm_andnot_ps (_mm_set1_ps (-0.0f), v); }
    inline Float4 copySign (Float4 magnitude, Float4 sign) noexcept
    {
        const auto signBit = _mm_set1_ps (-0.0f);
        return _mm_or_ps (_mm_andnot_ps (signBit, magnitude), _mm_and_ps (signBit, sign));
    }

    // A comparison with NaN is false in both functions, so lessOrEqual is not the inverse of
    // greaterThan.
    inline Mask4 greaterThan (Float4 a, Float4 b) noexcept { return _mm_cmpgt_ps (a, b); }
    inline Mask4 lessOrEqual (Float4 a, Float4 b) noexcept { return _mm_cmple_ps (a, b); }
    inline int bits (Mask4 m) noexcept { return _mm_movemask_ps (m); }
    inline Float4 select (Mask4 m, Float4 ifTrue, Float4 ifFalse) noexcept
    {
        // Works because each mask lane is all ones or all zeros; other bit patterns would mix the
        // two values.
        return _mm_or_ps (_mm_and_ps (m, ifTrue), _mm_andnot_ps (m, ifFalse));
    }

    // (a[i0], a[i1], b[i2], b[i3])
    template <int i0, int i1, int i2, int i3>
    inline Float4 shuffle (Float4 a, Float4 b) noexcept
    {
        // _MM_SHUFFLE names the highest lane first, hence the reversed order.
        return _mm_shuffle_ps (a, b, _MM_SHUFFLE (i3, i2, i1, i0));
    }
#else
    struct Float4
    {
        float v[4];
    };

    struct Mask4
    {
        bool v[4];
    };

    inline Float4 load (const float* p) noexcept { return { { p[0], p[1], p[2], p[3] } }; }
    inline void store (float* p, Float4 a) noexcept
    {
        for (int i = 0; i < 4; ++i)
            p[i] = a.v[i];
    }
    inline Float4 set (float a, float b, float c, float d) noexcept { return { { a, b, c, d } }; }
    inline Float4 broadcast (float x) noexcept { return { { x, x, x, x } }; }
    inline float lane0 (Float4 a) noexcept { return a.v[0]; }
    inline float lane2 (Float4 a) noexcept { return a.v[2]; }

    // Applies op lane by lane with a's lane as the first argument, which matters for sub, div, the
    // min and max pair and copySign.
    template <typename Op>
    inline Float4 each (Float4 a, Float4 b, Op op) noexcept
    {
        return { { op (a.v[0], b.v[0]), op (a.v[1], b.v[1]), op (a.v[2], b.v[2]), op (a.v[3], b.v[3]) } };
    }

    inline Float4 add (Float4 a, Float4 b) noexcept
    {
        return each (a, b, [] (float x, float y) { return x + y; });
    }
    inline Float4 sub (Float4 a, Float4 b) noexcept
    {
        return each (a, b, [] (float x, float y) { return x - y; });
    }
    inline Float4 mul (Float4 a, Float4 b) noexcept
    {
        return each (a, b, [] (float x, float y) { return x * y; });
    }
    inline Float4 div (Float4 a, Float4 b) noexcept
    {
        return each (a, b, [] (float x, float y) { return x / y; });
    }

    inline Float4 minOrSecond (Float4 a, Float4 b) noexcept
    {
        // Equal values and NaN both fall to y, as in _mm_min_ps: (NaN, 1) gives 1 and (-0, +0)
        // gives +0. std::fmin does not promise the second.
        return each (a, b, [] (float x, float y) { return x < y ? x : y; });
    }
    inline Float4 maxOrSecond (Float4 a, Float4 b) noexcept
    {
        return each (a, b, [] (float x, float y) { return x > y ? x : y; });
    }

    inline Float4 negate (Float4 a) noexcept { return { { -a.v[0], -a.v[1], -a.v[2], -a.v[3] } }; }

    inline Float4 abs (Float4 a) noexcept
    {
        return { { std::fabs (a.v[0]), std::fabs (a.v[1]), std::fabs (a.v[2]), std::fabs (a.v[3]) } };
    }

    inline Float4 copySign (Float4 magnitude, Float4 sign) noexcept
    {
        return each (magnitude, sign, [] (float x, float y) { return std::copysign (x, y); });
    }

    inline Mask4 greaterThan (Float4 a, Float4 b) noexcept
    {
        return { { a.v[0] > b.v[0], a.v[1] > b.v[1], a.v[2] > b.v[2], a.v[3] > b.v[3] } };
    }

    inline Mask4 lessOrEqual (Float4 a, Float4 b) noexcept
    {
        return { { a.v[0] <= b.v[0], a.v[1] <= b.v[1], a.v[2] <= b.v[2], a.v[3] <= b.v[3] } };
    }

    inline int bits (Mask4 m) noexcept
    {
        // Lane i sets bit i, in the layout of _mm_movemask_ps: lanes 0 and 2 true give 1 | 4 = 5.
        return (m.v[0] ? 1 : 0) | (m.v[1] ? 2 : 0) | (m.v[2] ? 4 : 0) | (m.v[3] ? 8 : 0);
    }

    inline Float4 select (Mask4 m, Float4 ifTrue, Float4 ifFalse) noexcept
    {
        Float4 r;

        for (int i = 0; i < 4; ++i)
            r.v[i] = m.v[i] ? ifTrue.v[i] : ifFalse.v[i];

        return r;
    }

    template <int i0, int i1, int i2, int i3>
    inline Float4 shuffle (Float4 a, Float4 b) noexcept
    {
        return { { a.v[i0], a.v[i1], b.v[i2], b.v[i3] } };
    }
#endif
}
}
