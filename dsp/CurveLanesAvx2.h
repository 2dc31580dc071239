#pragma once

// The clip curve on eight samples in one AVX2 vector, for the files compiled with AVX2
// functions only: clipSample()'s single-precision operations in its order, and the
// exponential or the power in the AVX2 lanes of MathLanesAvx2, four at a time.

#include "dsp/ClipCurve.h"
#include "dsp/MathLanesAvx2.h"

#if HALVORN_DSP_AVX2
#include <immintrin.h>

#include <cmath>

namespace halvorn
{
namespace lanes
{
    struct CurveLanesAvx2
    {
        __m256 ceiling, knee, softness, shape;
        float exponent;
        bool exponential;

        __attribute__ ((target ("avx2,fma"))) explicit CurveLanesAvx2 (const ClipSettings& settings) noexcept
            : ceiling (_mm256_set1_ps (settings.ceiling)),
              knee (_mm256_set1_ps (1.0f - settings.softness)),
              softness (_mm256_set1_ps (settings.softness)),
              shape (_mm256_set1_ps (settings.shape)),
              exponent (1.0f / settings.shape),
              exponential (std::abs (static_cast<double> (settings.shape)) < 1e-6)
        {
        }

        /** The curve on eight samples. With inlineCurve the part above the knee is written
            in place too, for tight loops over many vectors, where the processor then overlaps
            the curve of one vector with the next; where the caller keeps many vectors of its
            own live (the filters' memories), the call keeps them out of its way.
        */
        template <bool inlineCurve = false>
        __attribute__ ((target ("avx2,fma"), always_inline)) inline __m256 clip (__m256 x) const noexcept
        {
            const __m256 one = _mm256_set1_ps (1.0f);
            const __m256 signBit = _mm256_set1_ps (-0.0f);
            const __m256 u = _mm256_div_ps (_mm256_andnot_ps (signBit, x), ceiling);
            const __m256 belowKnee = _mm256_cmp_ps (knee, u, _CMP_GT_OQ);
            __m256 y = u;

            if (_mm256_movemask_ps (belowKnee) != 0xff)
                y = _mm256_blendv_ps (inlineCurve ? curvedInPlace (u) : curved (u), u, belowKnee);

            y = _mm256_mul_ps (y, ceiling);
            y = _mm256_min_ps (y, one);
            return _mm256_or_ps (_mm256_andnot_ps (signBit, y), _mm256_and_ps (signBit, x));
        }

    private:
        __attribute__ ((target ("avx2,fma"), noinline)) __m256 curved (__m256 u) const noexcept { return curvedInPlace (u); }

        // The curve above the knee, in curve units.
        __attribute__ ((target ("avx2,fma"), always_inline)) inline __m256 curvedInPlace (__m256 u) const noexcept
        {
            const __m256 one = _mm256_set1_ps (1.0f);
            __m256 argument;

            if (exponential)
                argument = _mm256_div_ps (_mm256_xor_ps (_mm256_set1_ps (-0.0f), _mm256_add_ps (_mm256_sub_ps (u, one), softness)), softness);
            else
                argument = _mm256_max_ps (_mm256_sub_ps (one, _mm256_div_ps (_mm256_mul_ps (_mm256_sub_ps (u, knee), shape), softness)),
                                          _mm256_setzero_ps());

            const __m128 low = _mm256_castps256_ps128 (argument), high = _mm256_extractf128_ps (argument, 1);
            const __m128 decayLow = exponential ? exactExpAvx2 (low) : exactPowAvx2 (low, exponent);
            const __m128 decayHigh = exponential ? exactExpAvx2 (high) : exactPowAvx2 (high, exponent);
            const __m256 decay = _mm256_insertf128_ps (_mm256_castps128_ps256 (decayLow), decayHigh, 1);
            return _mm256_add_ps (_mm256_mul_ps (_mm256_sub_ps (one, decay), softness), knee);
        }
    };
}
}
#endif
