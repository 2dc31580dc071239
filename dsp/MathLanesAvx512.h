#pragma once

#include "dsp/LanePath.h"

#if HALVORN_DSP_AVX2
#include "dsp/ExactMath.h"
#include "dsp/FloatBits.h"
#include "dsp/MathTables.h"

#include <immintrin.h>

#include <cstdint>

// exactExp() and exactPow() of eight lanes for processors with AVX-512F and VL, inline so
// that the curve of the AVX-512VL passes takes them in; call them only where
// canRun (Path::avx512).
//
// They are MathLanesAvx2.h's functions operation for operation, on eight doubles a vector
// instead of four, so the results are the same bits. What differs is how the tables are
// read: the AVX2 lanes gather their entries from memory, which costs this processor family
// about eight cycles per four entries, while here the tables sit in vector registers and a
// two-source permute picks sixteen entries in one operation.
#define HALVORN_AVX512_MATH __attribute__ ((target ("avx2,fma,avx512f,avx512vl")))

// GCC 12's AVX-512 intrinsics pass an undefined vector as the merge source of their
// unmasked forms, which its own -Wuninitialized then reports where they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"

namespace halvorn
{
namespace lanes
{
    namespace avx512
    {
        // The log table's two columns apart, for the permutes.
        struct PowLogColumns
        {
            alignas (64) double invc[16];
            alignas (64) double logc[16];
        };

        inline constexpr PowLogColumns powLogColumns = [] {
            PowLogColumns columns {};

            for (int i = 0; i < 16; ++i)
            {
                columns.invc[i] = MathTables::powLogTable[i].invc;
                columns.logc[i] = MathTables::powLogTable[i].logc;
            }

            return columns;
        }();

        HALVORN_AVX512_MATH inline __m512d broadcast8 (double x) noexcept { return _mm512_set1_pd (x); }

        // x with its sign bit flipped or cleared, in integer operations (the floating-point
        // forms need AVX-512DQ).
        HALVORN_AVX512_MATH inline __m512d negated (__m512d x) noexcept
        {
            return _mm512_castsi512_pd (_mm512_xor_si512 (_mm512_castpd_si512 (x), _mm512_set1_epi64 ((long long) 0x8000000000000000ull)));
        }

        HALVORN_AVX512_MATH inline __m512d absolute (__m512d x) noexcept
        {
            return _mm512_castsi512_pd (_mm512_and_si512 (_mm512_castpd_si512 (x), _mm512_set1_epi64 (0x7fffffffffffffffll)));
        }

        // The 2^(i/32) table's entry ki % 32, with ki << 47 added to it: entries 0-15 and
        // 16-31 by a permute each, the right one chosen by bit 4 of the index.
        HALVORN_AVX512_MATH inline __m512d scaleFromTable (__m512d kd) noexcept
        {
            const auto* table = MathTables::exp2Table;
            const auto ki = _mm512_castpd_si512 (kd);
            const auto low = _mm512_permutex2var_epi64 (_mm512_loadu_si512 (table), ki, _mm512_loadu_si512 (table + 8));
            const auto high = _mm512_permutex2var_epi64 (_mm512_loadu_si512 (table + 16), ki, _mm512_loadu_si512 (table + 24));
            const auto entries = _mm512_mask_blend_epi64 (_mm512_test_epi64_mask (ki, _mm512_set1_epi64 (16)), low, high);
            return _mm512_castsi512_pd (_mm512_add_epi64 (entries, _mm512_slli_epi64 (ki, 47)));
        }

        // Cold: only special inputs and the lanes next to them come here.
        __attribute__ ((target ("avx2,fma,avx512f,avx512vl"), noinline)) inline __m256 redoLanes (__m256 result, __m256 input, int lanes, float (*exact) (float, float), float argument) noexcept
        {
            alignas (32) float in[8], out[8];
            _mm256_store_ps (in, input);
            _mm256_store_ps (out, result);

            for (int lane = 0; lane < 8; ++lane)
                if (lanes & (1 << lane))
                    out[lane] = exact (in[lane], argument);

            return _mm256_load_ps (out);
        }

        inline float expOf (float x, float) noexcept { return halvorn::exactExp (x); }
        inline float powOf (float x, float y) noexcept { return halvorn::exactPow (x, y); }
    }

    HALVORN_AVX512_MATH inline __m256 exactExpAvx512 (__m256 x) noexcept
    {
        using namespace MathTables;
        using namespace avx512;

        // From |x| = 87 on exactExp() may overflow, underflow or meet a special value.
        const auto absoluteBits = _mm256_and_si256 (_mm256_castps_si256 (x), _mm256_set1_epi32 (0x7fffffff));
        const int special = _mm256_movemask_ps (_mm256_castsi256_ps (_mm256_cmpgt_epi32 (absoluteBits, _mm256_set1_epi32 ((int) bitsOf (87.0f) - 1))));

        const auto xd = _mm512_cvtps_pd (x);
        const auto invLn2 = broadcast8 (exp2InvLn2Scaled);
        const auto shift = broadcast8 (exp2Shift);
        auto kd = _mm512_fmadd_pd (invLn2, xd, shift);
        const auto s = scaleFromTable (kd);
        kd = _mm512_sub_pd (kd, shift);
        const auto r = _mm512_fmadd_pd (invLn2, xd, negated (kd));
        const auto z = _mm512_fmadd_pd (broadcast8 (exp2PolyScaled[0]), r, broadcast8 (exp2PolyScaled[1]));
        const auto r2 = _mm512_mul_pd (r, r);
        auto y = _mm512_fmadd_pd (broadcast8 (exp2PolyScaled[2]), r, broadcast8 (1.0));
        y = _mm512_fmadd_pd (z, r2, y);
        y = _mm512_mul_pd (y, s);
        const auto result = _mm512_cvtpd_ps (y);

        return special == 0 ? result : redoLanes (result, x, special, expOf, 0.0f);
    }

    HALVORN_AVX512_MATH inline __m256 exactPowAvx512 (__m256 base, float exponent) noexcept
    {
        using namespace MathTables;
        using namespace avx512;

        const auto iy = bitsOf (exponent);

        // A zero, infinite or NaN exponent: every lane is a special case.
        if (2 * iy - 1 >= 2u * 0x7f800000 - 1)
            return redoLanes (base, base, 0xff, powOf, exponent);

        // Bases that are not positive normal floats go to exactPow(), but for +0 with a
        // positive exponent, whose power is +0.
        const auto ix = _mm256_castps_si256 (base);
        const auto flip = _mm256_set1_epi32 ((int) 0x80000000u);
        const auto outside = _mm256_cmpgt_epi32 (_mm256_xor_si256 (_mm256_sub_epi32 (ix, _mm256_set1_epi32 (0x00800000)), flip),
                                                 _mm256_xor_si256 (_mm256_set1_epi32 (0x7f000000 - 1), flip));
        const auto zero = _mm256_cmpeq_epi32 (ix, _mm256_setzero_si256());
        const int zeroLanes = exponent > 0.0f ? _mm256_movemask_ps (_mm256_castsi256_ps (zero)) : 0;
        int redo = _mm256_movemask_ps (_mm256_castsi256_ps (outside)) & ~zeroLanes;

        // log2 (base), as the library's log2 of a float: base = 2^k z with z near a table
        // entry c, log2 (base) = k + log2 (c) + a polynomial of r = z / c - 1.
        const auto tmp = _mm256_sub_epi32 (ix, _mm256_set1_epi32 ((int) powLogOffset));
        const auto top = _mm256_and_si256 (tmp, _mm256_set1_epi32 ((int) 0xff800000u));
        const auto z = _mm512_cvtps_pd (_mm256_castsi256_ps (_mm256_sub_epi32 (ix, top)));
        const auto k = _mm512_cvtepi32_pd (_mm256_srai_epi32 (top, 23));
        const auto entry = _mm512_cvtepu32_epi64 (_mm256_and_si256 (_mm256_srli_epi32 (tmp, 19), _mm256_set1_epi32 (15)));
        const auto invc = _mm512_permutex2var_pd (_mm512_load_pd (powLogColumns.invc), entry, _mm512_load_pd (powLogColumns.invc + 8));
        const auto logc = _mm512_permutex2var_pd (_mm512_load_pd (powLogColumns.logc), entry, _mm512_load_pd (powLogColumns.logc + 8));

        const auto r = _mm512_fmadd_pd (z, invc, broadcast8 (-1.0));
        const auto y0 = _mm512_add_pd (logc, k);
        const auto r2 = _mm512_mul_pd (r, r);
        auto y = _mm512_fmadd_pd (broadcast8 (powLogPoly[0]), r, broadcast8 (powLogPoly[1]));
        const auto p = _mm512_fmadd_pd (broadcast8 (powLogPoly[2]), r, broadcast8 (powLogPoly[3]));
        const auto r4 = _mm512_mul_pd (r2, r2);
        auto q = _mm512_fmadd_pd (broadcast8 (powLogPoly[4]), r, y0);
        q = _mm512_fmadd_pd (p, r2, q);
        const auto logX = _mm512_fmadd_pd (y, r4, q);
        const auto yLogX = _mm512_mul_pd (broadcast8 (static_cast<double> (exponent)), logX);

        // exactPow() takes results from |y log2 x| = 126 on apart (overflow and underflow).
        const int inRange = _mm512_cmp_pd_mask (absolute (yLogX), broadcast8 (126.0), _CMP_LT_OQ);
        redo |= (inRange ^ 0xff) & ~zeroLanes;

        // 2^(y log2 x), as the library's: a table of 32 and a cubic.
        const auto shift = broadcast8 (exp2ShiftScaled);
        auto kd = _mm512_add_pd (yLogX, shift);
        const auto s = scaleFromTable (kd);
        kd = _mm512_sub_pd (kd, shift);
        const auto re = _mm512_sub_pd (yLogX, kd);
        const auto zz = _mm512_fmadd_pd (broadcast8 (exp2Poly[0]), re, broadcast8 (exp2Poly[1]));
        const auto re2 = _mm512_mul_pd (re, re);
        auto power = _mm512_fmadd_pd (broadcast8 (exp2Poly[2]), re, broadcast8 (1.0));
        power = _mm512_fmadd_pd (zz, re2, power);
        power = _mm512_mul_pd (power, s);

        auto result = _mm512_cvtpd_ps (power);
        result = _mm256_andnot_ps (_mm256_castsi256_ps (zero), result);

        return redo == 0 ? result : redoLanes (result, base, redo, powOf, exponent);
    }
}
}
#pragma GCC diagnostic pop
#undef HALVORN_AVX512_MATH
#endif
