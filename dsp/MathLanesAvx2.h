#pragma once

#include "dsp/LanePath.h"

#if HALVORN_DSP_AVX2
#include "dsp/ExactMath.h"
#include "dsp/FloatBits.h"
#include "dsp/MathTables.h"

#include <immintrin.h>

#include <cstdint>

// exactExp() and exactPow() of four lanes for processors with AVX2 and FMA, inline so that
// the curve's AVX2 loops take them in; call them only where canRun (Path::avx2).
//
// Only the functions marked for AVX2 and FMA use those instructions, so the rest of the
// library still runs on any x86-64 processor; nothing here is called unless
// canRun (Path::avx2). The C library's algorithms are followed operation for operation:
// a fused multiply-add where exactExp() and exactPow() call fusedMultiplyAdd() (which is
// what the library's build for such processors contracts), a separately rounded operation
// everywhere else. The doubles are then those of the scalar functions, bit for bit, and
// no result needs checking again; only the inputs the scalar functions treat apart
// (results near overflow or in the subnormal range, bases that are not positive normal
// floats, special exponents) are handed to them.
#define HALVORN_AVX2_FMA __attribute__ ((target ("avx2,fma")))

namespace halvorn
{
namespace lanes
{
    namespace avx2
    {
        HALVORN_AVX2_FMA inline __m256d broadcast4 (double x) noexcept { return _mm256_set1_pd (x); }

        // The table's scale for the bits of kd: entry ki % 32, with ki << 47 added to it.
        HALVORN_AVX2_FMA inline __m256d scaleFromTable (__m256d kd) noexcept
        {
            const auto ki = _mm256_castpd_si256 (kd);
            const auto index = _mm256_and_si256 (ki, _mm256_set1_epi64x (31));
            const auto entries = _mm256_i64gather_epi64 (reinterpret_cast<const long long*> (MathTables::exp2Table), index, 8);
            return _mm256_castsi256_pd (_mm256_add_epi64 (entries, _mm256_slli_epi64 (ki, 47)));
        }

        // Cold: only special inputs and the lanes next to them come here.
        __attribute__ ((target ("avx2,fma"), noinline)) inline __m128 redoLanes (__m128 result, __m128 input, int lanes, float (*exact) (float, float), float argument) noexcept
        {
            alignas (16) float in[4], out[4];
            _mm_store_ps (in, input);
            _mm_store_ps (out, result);

            for (int lane = 0; lane < 4; ++lane)
                if (lanes & (1 << lane))
                    out[lane] = exact (in[lane], argument);

            return _mm_load_ps (out);
        }

        inline float expOf (float x, float) noexcept { return halvorn::exactExp (x); }
        inline float powOf (float x, float y) noexcept { return halvorn::exactPow (x, y); }
    }

    HALVORN_AVX2_FMA inline Float4 exactExpAvx2 (Float4 x) noexcept
    {
        using namespace MathTables;
        using namespace avx2;

        // From |x| = 87 on exactExp() may overflow, underflow or meet a special value.
        const auto absoluteBits = _mm_and_si128 (_mm_castps_si128 (x), _mm_set1_epi32 (0x7fffffff));
        const int special = _mm_movemask_ps (_mm_castsi128_ps (_mm_cmpgt_epi32 (absoluteBits, _mm_set1_epi32 ((int) bitsOf (87.0f) - 1))));

        const auto xd = _mm256_cvtps_pd (x);
        const auto invLn2 = broadcast4 (exp2InvLn2Scaled);
        const auto shift = broadcast4 (exp2Shift);
        auto kd = _mm256_fmadd_pd (invLn2, xd, shift);
        const auto s = scaleFromTable (kd);
        kd = _mm256_sub_pd (kd, shift);
        const auto r = _mm256_fmadd_pd (invLn2, xd, _mm256_xor_pd (kd, broadcast4 (-0.0)));
        const auto z = _mm256_fmadd_pd (broadcast4 (exp2PolyScaled[0]), r, broadcast4 (exp2PolyScaled[1]));
        const auto r2 = _mm256_mul_pd (r, r);
        auto y = _mm256_fmadd_pd (broadcast4 (exp2PolyScaled[2]), r, broadcast4 (1.0));
        y = _mm256_fmadd_pd (z, r2, y);
        y = _mm256_mul_pd (y, s);
        const auto result = _mm256_cvtpd_ps (y);

        return special == 0 ? result : redoLanes (result, x, special, expOf, 0.0f);
    }

    HALVORN_AVX2_FMA inline Float4 exactPowAvx2 (Float4 base, float exponent) noexcept
    {
        using namespace MathTables;
        using namespace avx2;

        const auto iy = bitsOf (exponent);

        // A zero, infinite or NaN exponent: every lane is a special case.
        if (2 * iy - 1 >= 2u * 0x7f800000 - 1)
            return redoLanes (base, base, 0xf, powOf, exponent);

        // Bases that are not positive normal floats go to exactPow(), but for +0 with a
        // positive exponent, whose power is +0.
        const auto ix = _mm_castps_si128 (base);
        const auto flip = _mm_set1_epi32 ((int) 0x80000000u);
        const auto outside = _mm_cmpgt_epi32 (_mm_xor_si128 (_mm_sub_epi32 (ix, _mm_set1_epi32 (0x00800000)), flip),
                                              _mm_xor_si128 (_mm_set1_epi32 (0x7f000000 - 1), flip));
        const auto zero = _mm_cmpeq_epi32 (ix, _mm_setzero_si128());
        const int zeroLanes = exponent > 0.0f ? _mm_movemask_ps (_mm_castsi128_ps (zero)) : 0;
        int redo = _mm_movemask_ps (_mm_castsi128_ps (outside)) & ~zeroLanes;

        // log2 (base), as the library's log2 of a float: base = 2^k z with z near a table
        // entry c, log2 (base) = k + log2 (c) + a polynomial of r = z / c - 1.
        const auto tmp = _mm_sub_epi32 (ix, _mm_set1_epi32 ((int) powLogOffset));
        const auto top = _mm_and_si128 (tmp, _mm_set1_epi32 ((int) 0xff800000u));
        const auto z = _mm256_cvtps_pd (_mm_castsi128_ps (_mm_sub_epi32 (ix, top)));
        const auto k = _mm256_cvtepi32_pd (_mm_srai_epi32 (top, 23));
        const auto entry = _mm_slli_epi32 (_mm_and_si128 (_mm_srli_epi32 (tmp, 19), _mm_set1_epi32 (15)), 1);
        const auto* table = reinterpret_cast<const double*> (powLogTable);
        const auto invc = _mm256_i32gather_pd (table, entry, 8);
        const auto logc = _mm256_i32gather_pd (table + 1, entry, 8);

        const auto r = _mm256_fmadd_pd (z, invc, broadcast4 (-1.0));
        const auto y0 = _mm256_add_pd (logc, k);
        const auto r2 = _mm256_mul_pd (r, r);
        auto y = _mm256_fmadd_pd (broadcast4 (powLogPoly[0]), r, broadcast4 (powLogPoly[1]));
        const auto p = _mm256_fmadd_pd (broadcast4 (powLogPoly[2]), r, broadcast4 (powLogPoly[3]));
        const auto r4 = _mm256_mul_pd (r2, r2);
        auto q = _mm256_fmadd_pd (broadcast4 (powLogPoly[4]), r, y0);
        q = _mm256_fmadd_pd (p, r2, q);
        const auto logX = _mm256_fmadd_pd (y, r4, q);
        const auto yLogX = _mm256_mul_pd (broadcast4 (static_cast<double> (exponent)), logX);

        // exactPow() takes results from |y log2 x| = 126 on apart (overflow and underflow).
        const auto absolute = _mm256_andnot_pd (broadcast4 (-0.0), yLogX);
        redo |= (_mm256_movemask_pd (_mm256_cmp_pd (absolute, broadcast4 (126.0), _CMP_LT_OQ)) ^ 0xf) & ~zeroLanes;

        // 2^(y log2 x), as the library's: a table of 32 and a cubic.
        const auto shift = broadcast4 (exp2ShiftScaled);
        auto kd = _mm256_add_pd (yLogX, shift);
        const auto s = scaleFromTable (kd);
        kd = _mm256_sub_pd (kd, shift);
        const auto re = _mm256_sub_pd (yLogX, kd);
        const auto zz = _mm256_fmadd_pd (broadcast4 (exp2Poly[0]), re, broadcast4 (exp2Poly[1]));
        const auto re2 = _mm256_mul_pd (re, re);
        auto power = _mm256_fmadd_pd (broadcast4 (exp2Poly[2]), re, broadcast4 (1.0));
        power = _mm256_fmadd_pd (zz, re2, power);
        power = _mm256_mul_pd (power, s);

        auto result = _mm256_cvtpd_ps (power);
        result = _mm_andnot_ps (_mm_castsi128_ps (zero), result);

        return redo == 0 ? result : redoLanes (result, base, redo, powOf, exponent);
    }
}
}
#undef HALVORN_AVX2_FMA
#endif
