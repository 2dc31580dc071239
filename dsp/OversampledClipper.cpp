#include "dsp/OversampledClipper.h"

#include <algorithm>

void OversampledClipper::prepare (int maxBlockSize)
{
    for (auto& oversampler : oversamplers)
        oversampler.prepare (maxBlockSize);
}

void OversampledClipper::reset() noexcept
{
    for (auto& oversampler : oversamplers)
        oversampler.reset();
}

int OversampledClipper::getMaxBlockSize() const noexcept
{
    return oversamplers[0].getMaxBlockSize();
}

void OversampledClipper::process (float* const* channels, int numChannels, int numSamples, const ClipSettings& settings) noexcept
{
    const auto n = std::min (numSamples, getMaxBlockSize());

    if (n <= 0)
        return;

    const auto oversampledLength = n * Oversampler::factor;
    auto& left = oversamplers[0];
    auto& right = oversamplers[1];

    if (numChannels == 2)
    {
        Oversampler::upsampleStereo (left, right, channels[0], channels[1], n);
        clipBlock (left.getLargeBuffer(), oversampledLength, settings);
        clipBlock (right.getLargeBuffer(), oversampledLength, settings);
        Oversampler::downsampleStereo (left, right, channels[0], channels[1], n);
    }
    else if (numChannels == 1)
    {
        left.upsample (channels[0], n);
        clipBlock (left.getLargeBuffer(), oversampledLength, settings);
        left.downsample (channels[0], n);
    }
}
