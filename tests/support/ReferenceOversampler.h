#pragma once

#include "dsp/OversamplerState.h"

using namespace halvorn;

/** The oversampler written the plain way: each stage runs sample by sample over its
    whole input before the next one starts. Oversampler must match it bit for bit; the
    tests and the benchmark hold the two against each other. Same API and the same
    handling of bad calls as Oversampler.
*/
class ReferenceOversampler : public OversamplerState
{
public:
    void upsample (const float* input, int numSamples) noexcept;
    void downsample (float* output, int numSamples) noexcept;
};
