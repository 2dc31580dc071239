#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace halvorn
{
// The host's bypass for a processor with latency. The bypassed signal is the input delayed by
// the reported latency, so that a latency-compensating host keeps a bypassed track where the
// processed one was. The chain keeps running while bypassed, its output unused, so that its
// filters and its gain glide are where they would be when bypass ends; switching either way
// crossfades between the chain's output and the delayed input, sample by sample, so neither
// direction makes a step larger than the signals themselves make.
//
// Steady processing leaves the chain's output untouched: only the last few input samples are
// kept, for the moment bypass begins.
class LatencyMatchedBypass
{
public:
    static constexpr int delaySamples = 5;
    static constexpr int maxChannels = 2;
    static constexpr double fadeSeconds = 0.005;

    // Sizes the scratch for blocks of up to maximumBlockSize samples; larger blocks are worked
    // through in pieces of that size. Clears the delay line.
    void prepare (double sampleRate, int maximumBlockSize);

    // Clears the delay line and finishes a fade under way at the end it is nearer, as
    // prepare() does, without allocating.
    void reset() noexcept;

    // Runs `chain` on the buffer (or on pieces of it) and leaves the mix of its output and the
    // delayed input that `bypassed` asks for.
    template <typename Chain>
    void process (juce::AudioBuffer<float>& buffer, bool bypassed, Chain&& chain)
    {
        const auto target = bypassed ? fadeLength : 0;
        const auto numChannels = juce::jmin (buffer.getNumChannels(), maxChannels);
        const auto pieceSize = dry.getNumSamples();

        if (fadePosition == target || pieceSize == 0)
        {
            if (bypassed)
            {
                runBypassed (buffer, numChannels, chain);
            }
            else
            {
                remember (buffer.getArrayOfReadPointers(), numChannels, buffer.getNumSamples());
                chain (buffer);
            }

            fadePosition = target;
            return;
        }

        for (int start = 0; start < buffer.getNumSamples(); start += pieceSize)
        {
            const auto length = juce::jmin (pieceSize, buffer.getNumSamples() - start);
            juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
            keepDelayedInput (piece, numChannels);
            chain (piece);
            crossfade (piece, numChannels, target);
        }
    }

private:
    template <typename Chain>
    void runBypassed (juce::AudioBuffer<float>& buffer, int numChannels, Chain& chain)
    {
        if (dry.getNumSamples() == 0)
        {
            delayInPlace (buffer.getArrayOfWritePointers(), numChannels, buffer.getNumSamples());
            chain (buffer);
            return;
        }

        for (int start = 0; start < buffer.getNumSamples(); start += dry.getNumSamples())
        {
            const auto length = juce::jmin (dry.getNumSamples(), buffer.getNumSamples() - start);
            juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
            keepDelayedInput (piece, numChannels);
            chain (piece);

            for (int channel = 0; channel < numChannels; ++channel)
                piece.copyFrom (channel, 0, dry, channel, 0, length);
        }
    }

    void remember (const float* const* channels, int numChannels, int numSamples);
    void delayInPlace (float* const* channels, int numChannels, int numSamples);
    void keepDelayedInput (const juce::AudioBuffer<float>& piece, int numChannels);
    void crossfade (juce::AudioBuffer<float>& piece, int numChannels, int target);

    std::array<std::array<float, delaySamples>, maxChannels> history {};
    juce::AudioBuffer<float> dry;
    // How far the fade has gone toward bypass: 0 while processing, fadeLength while bypassed.
    int fadePosition = 0;
    int fadeLength = 1;
};
}
