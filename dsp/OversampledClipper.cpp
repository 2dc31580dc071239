#include "dsp/OversampledClipper.h"

#include "dsp/OutOfLine.h"

#include <algorithm>

namespace halvorn
{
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

void OversampledClipper::process (float* const* channels, int numChannels, int numSamples, const ClipSettings& settings) noexcept
{
    const auto n = std::min (numSamples, getMaxBlockSize());

    if (n <= 0 || numChannels < 1 || numChannels > maxChannels)
        return;

    if (numChannels == 2)
        Oversampler::clipStereo (oversamplers[0], oversamplers[1], channels[0], channels[1], n, settings);
    else
        oversamplers[0].clipMono (channels[0], n, settings);

    // A NaN or an infinity, given to us or made by an overflow in the filters, would stay
    // in the recursions for good. One comparison covers both channels in the usual block.
    const float zeroIfFinite = numChannels == 2 ? oversamplers[0].lastOutputsZeroIfFinite() + oversamplers[1].lastOutputsZeroIfFinite()
                                                : oversamplers[0].lastOutputsZeroIfFinite();

    if (! (zeroIfFinite == 0.0f))
        silenceNonFinite (channels, numChannels, n);
}

// The channel that met a non-finite value leaves this block as silence and starts again
// from rest, so it plays normally from the next block on; the other channel is not touched.
HALVORN_OUT_OF_LINE void OversampledClipper::silenceNonFinite (float* const* channels, int numChannels, int numSamples) noexcept
{
    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto& oversampler = oversamplers[(size_t) channel];

        if (! oversampler.lastOutputsAreFinite())
        {
            std::fill (channels[channel], channels[channel] + numSamples, 0.0f);
            oversampler.reset();
        }
    }
}

bool OversampledClipper::isAtRest (int numChannels) const noexcept
{
    for (int channel = 0; channel < numChannels && channel < maxChannels; ++channel)
        if (! oversamplers[(size_t) channel].isAtRest())
            return false;

    return true;
}
}
