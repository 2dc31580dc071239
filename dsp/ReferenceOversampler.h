#pragma once

#include "dsp/HalfBandStage.h"

#include <vector>

/** The oversampler written the plain way: each stage runs sample by sample over its
    whole input before the next one starts. Oversampler must match it bit for bit; the
    tests and the benchmark hold the two against each other. Same API and the same
    handling of bad calls as Oversampler.
*/
class ReferenceOversampler
{
public:
    static constexpr int factor = 8;

    ReferenceOversampler() noexcept;

    void prepare (int maxBlockSize);
    void reset() noexcept;
    void upsample (const float* input, int numSamples) noexcept;
    void downsample (float* output, int numSamples) noexcept;

    float* getLargeBuffer() noexcept              { return largeBuffer.data(); }
    const float* getLargeBuffer() const noexcept  { return largeBuffer.data(); }
    int getMaxBlockSize() const noexcept          { return static_cast<int> (smallBuffer.size() / 4); }

    std::vector<float> smallBuffer;
    std::vector<float> largeBuffer;
    HalfBandStage<8> up1;
    HalfBandStage<4> up2;
    HalfBandStage<3> up3;
    HalfBandStage<3> down1;
    HalfBandStage<4> down2;
    HalfBandStage<8> down3;
};
