/*
 * Runs each stage over the whole block in turn, alternating between two buffers so that no stage
 * writes over its own input; filter memories carry over between blocks until reset().
 */
#include "dsp/ReferenceOversampler.h"

#include <algorithm>

ReferenceOversampler::ReferenceOversampler() noexcept
    : up1 (HalfBandCoefficients::a),
      up2 (HalfBandCoefficients::b),
      up3 (HalfBandCoefficients::c),
      down1 (HalfBandCoefficients::c),
      down2 (HalfBandCoefficients::b),
      down3 (HalfBandCoefficients::a)
{
}

void ReferenceOversampler::prepare (int maxBlockSize)
{
    const auto size = static_cast<size_t> (std::max (maxBlockSize, 0));
    smallBuffer.resize (4 * size, 0.0f);
    largeBuffer.resize (8 * size, 0.0f);
    reset();
}

void ReferenceOversampler::reset() noexcept
{
    up1.reset();
    up2.reset();
    up3.reset();
    down1.reset();
    down2.reset();
    down3.reset();
}

void ReferenceOversampler::upsample (const float* input, int numSamples) noexcept
{
    // After prepare (64), a call with 100 samples handles 64; before prepare() n is at most 0.
    const int n = std::min (numSamples, getMaxBlockSize());

    if (n <= 0)
        return;

    // For n = 64 the stages write 128, 256 and 512 samples.
    up1.upsample (input, largeBuffer.data(), n);
    up2.upsample (largeBuffer.data(), smallBuffer.data(), 2 * n);
    up3.upsample (smallBuffer.data(), largeBuffer.data(), 4 * n);
}

void ReferenceOversampler::downsample (float* output, int numSamples) noexcept
{
    const int n = std::min (numSamples, getMaxBlockSize());

    if (n <= 0)
        return;

    down1.downsample (largeBuffer.data(), smallBuffer.data(), 4 * n);
    // Overwrites the first 2 * n samples of the 8x signal, which down1 has already read.
    down2.downsample (smallBuffer.data(), largeBuffer.data(), 2 * n);
    down3.downsample (largeBuffer.data(), output, n);
}
