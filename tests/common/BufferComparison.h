#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstring>

// True when both buffers have the same shape and the same bits in every sample.
inline bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        if (std::memcmp (a.getReadPointer (channel), b.getReadPointer (channel), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;

    return true;
}

// True when the two runs of samples hold the same bits.
inline bool sameSamples (const float* a, const float* b, int count)
{
    return count <= 0 || std::memcmp (a, b, sizeof (float) * (size_t) count) == 0;
}
