#pragma once

#include "dsp/LanePath.h"

#if HALVORN_DSP_AVX2
namespace halvorn
{
class Oversampler;
struct ClipSettings;

/** Oversampler::clipMono() for processors with AVX2; call it only where
    lanes::canRun (lanes::Path::avx2), with a block of 1 to the prepared size.
*/
void clipMonoAvx2 (Oversampler& os, float* samples, int numSamples, const ClipSettings& settings) noexcept;

/** The same for processors with AVX-512VL, where lanes::canRun (lanes::Path::avx512). */
void clipMonoAvx512 (Oversampler& os, float* samples, int numSamples, const ClipSettings& settings) noexcept;
}
#endif
