#pragma once

#include "dsp/LanePath.h"

#if HALVORN_DSP_AVX2
namespace halvorn
{
struct ClipSettings;

/** clipBlock() eight samples at a time for processors with AVX2 and FMA; call it only
    where lanes::canRun (lanes::Path::avx2). Returns how many samples it clipped from the
    start, a multiple of eight; the caller clips the rest.
*/
int clipBlockAvx2 (float* samples, int numSamples, const ClipSettings& settings) noexcept;
}
#endif
