/*
 * Clips whole groups of eight samples in place and returns how many it did, leaving the last zero
 * to seven to clipBlock().
 */
#include "dsp/ClipCurveAvx2.h"

#if HALVORN_DSP_AVX2
#include "dsp/CurveLanesAvx2.h"

namespace halvorn
{
__attribute__ ((target ("avx2,fma"))) int clipBlockAvx2 (float* samples, int numSamples, const ClipSettings& settings) noexcept
{
    const lanes::CurveLanesAvx2 curve (settings);
    int i = 0;

    for (; i + 8 <= numSamples; i += 8)
        _mm256_storeu_ps (samples + i, curve.clip (_mm256_loadu_ps (samples + i)));

    return i;
}
}
#endif
