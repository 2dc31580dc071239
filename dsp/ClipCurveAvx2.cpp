#include "dsp/ClipCurveAvx2.h"

#if HALVORN_DSP_AVX2
#include "dsp/ClipCurve.h"
#include "dsp/MathLanesAvx2.h"

#include <immintrin.h>

#include <cmath>

// clipBlock()'s lanes eight wide: the same single-precision operations in the same order,
// with the exponential or the power in the AVX2 lanes of MathLanesAvx2, four at a time.
#define HALVORN_AVX2_FMA __attribute__ ((target ("avx2,fma")))

namespace halvorn
{
HALVORN_AVX2_FMA int clipBlockAvx2 (float* samples, int numSamples, const ClipSettings& settings) noexcept
{
    const float softness = settings.softness;
    const float shape = settings.shape;
    const bool exponential = std::abs (static_cast<double> (shape)) < 1e-6;
    const float exponent = 1.0f / shape;

    const __m256 ceiling = _mm256_set1_ps (settings.ceiling);
    const __m256 knee = _mm256_set1_ps (1.0f - softness);
    const __m256 softness8 = _mm256_set1_ps (softness);
    const __m256 shape8 = _mm256_set1_ps (shape);
    const __m256 one = _mm256_set1_ps (1.0f);
    const __m256 zero = _mm256_setzero_ps();
    const __m256 signBit = _mm256_set1_ps (-0.0f);

    int i = 0;

    for (; i + 8 <= numSamples; i += 8)
    {
        const __m256 x = _mm256_loadu_ps (samples + i);
        const __m256 u = _mm256_div_ps (_mm256_andnot_ps (signBit, x), ceiling);
        const __m256 belowKnee = _mm256_cmp_ps (knee, u, _CMP_GT_OQ);
        __m256 y = u;

        if (_mm256_movemask_ps (belowKnee) != 0xff)
        {
            __m256 argument;

            if (exponential)
                argument = _mm256_div_ps (_mm256_xor_ps (signBit, _mm256_add_ps (_mm256_sub_ps (u, one), softness8)), softness8);
            else
                argument = _mm256_max_ps (_mm256_sub_ps (one, _mm256_div_ps (_mm256_mul_ps (_mm256_sub_ps (u, knee), shape8), softness8)), zero);

            const __m128 low = _mm256_castps256_ps128 (argument), high = _mm256_extractf128_ps (argument, 1);
            const __m128 decayLow = exponential ? lanes::exactExpAvx2 (low) : lanes::exactPowAvx2 (low, exponent);
            const __m128 decayHigh = exponential ? lanes::exactExpAvx2 (high) : lanes::exactPowAvx2 (high, exponent);
            const __m256 decay = _mm256_insertf128_ps (_mm256_castps128_ps256 (decayLow), decayHigh, 1);

            const __m256 curved = _mm256_add_ps (_mm256_mul_ps (_mm256_sub_ps (one, decay), softness8), knee);
            y = _mm256_blendv_ps (curved, u, belowKnee);
        }

        y = _mm256_mul_ps (y, ceiling);
        y = _mm256_min_ps (y, one);
        _mm256_storeu_ps (samples + i, _mm256_or_ps (_mm256_andnot_ps (signBit, y), _mm256_and_ps (signBit, x)));
    }

    return i;
}
}
#endif
