#include "plugin/LatencyMatchedBypass.h"

#include <cstring>

namespace halvorn
{
void LatencyMatchedBypass::prepare (double sampleRate, int maximumBlockSize)
{
    dry.setSize (maxChannels, juce::jmax (1, maximumBlockSize));

    // A new length counts from the end the fade was heading for.
    const auto bypassed = fadePosition * 2 > fadeLength;
    fadeLength = juce::jmax (1, juce::roundToInt (sampleRate * fadeSeconds));
    fadePosition = bypassed ? fadeLength : 0;
    reset();
}

void LatencyMatchedBypass::reset() noexcept
{
    dry.clear();

    for (auto& channel : history)
        channel.fill (0.0f);

    fadePosition = fadePosition * 2 > fadeLength ? fadeLength : 0;
}

// The delay line's content after a block is the last delaySamples of (history, block).
void LatencyMatchedBypass::remember (const float* const* channels, int numChannels, int numSamples)
{
    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto& kept = history[(size_t) channel];

        // The usual block is longer than the delay and holds all of it by itself.
        if (numSamples >= delaySamples)
        {
            std::memcpy (kept.data(), channels[channel] + numSamples - delaySamples, sizeof (kept));
            continue;
        }

        std::array<float, delaySamples> next;

        for (int k = 0; k < delaySamples; ++k)
        {
            const auto index = numSamples + k;
            next[(size_t) k] = index < delaySamples ? kept[(size_t) index] : channels[channel][index - delaySamples];
        }

        kept = next;
    }
}

void LatencyMatchedBypass::delayInPlace (float* const* channels, int numChannels, int numSamples)
{
    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto& kept = history[(size_t) channel];
        auto* samples = channels[channel];
        std::array<float, delaySamples> next;

        for (int k = 0; k < delaySamples; ++k)
        {
            const auto index = numSamples + k;
            next[(size_t) k] = index < delaySamples ? kept[(size_t) index] : samples[index - delaySamples];
        }

        // Backwards, so that each input sample is read before its slot is written.
        for (int i = numSamples - 1; i >= 0; --i)
            samples[i] = i < delaySamples ? kept[(size_t) i] : samples[i - delaySamples];

        kept = next;
    }
}

void LatencyMatchedBypass::keepDelayedInput (const juce::AudioBuffer<float>& piece, int numChannels)
{
    for (int channel = 0; channel < numChannels; ++channel)
        dry.copyFrom (channel, 0, piece, channel, 0, piece.getNumSamples());

    delayInPlace (dry.getArrayOfWritePointers(), numChannels, piece.getNumSamples());
}

void LatencyMatchedBypass::crossfade (juce::AudioBuffer<float>& piece, int numChannels, int target)
{
    auto* const* out = piece.getArrayOfWritePointers();
    const auto* const* delayed = dry.getArrayOfReadPointers();

    for (int i = 0; i < piece.getNumSamples(); ++i)
    {
        fadePosition += target > fadePosition ? 1 : (target < fadePosition ? -1 : 0);
        const auto mix = static_cast<float> (fadePosition) / static_cast<float> (fadeLength);

        // The ends are exact: fully bypassed is the delayed input itself, fully processed the
        // chain's output itself.
        for (int channel = 0; channel < numChannels; ++channel)
        {
            if (fadePosition == fadeLength)
                out[channel][i] = delayed[channel][i];
            else if (fadePosition > 0)
                out[channel][i] = (1.0f - mix) * out[channel][i] + mix * delayed[channel][i];
        }
    }
}
}
