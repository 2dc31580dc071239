#pragma once

// The signals and the measures of the bypass tests, shared by the linked processor's tests and
// the host's: a click, to see where each path puts it in time, and a sine loud enough to clip,
// played while bypass is switched on and off, to bound the step a switch makes.

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace BypassSwitching
{
inline constexpr double sampleRate = 44100.0;
inline constexpr int blockSize = 512;
inline constexpr int numChannels = 2;

// Processes one block in place, bypassed or not.
using ProcessBlock = std::function<void (juce::AudioBuffer<float>&, bool bypassed)>;

// Where a click comes out: blocks of silence to settle, then a click centred on clickIndex
// of one block. Returns the index of the largest output magnitude in that block (channel
// 0). The click is a raised-cosine pulse 17 samples wide, so that its energy lies where the
// chain's delay is the reported latency (4.95 samples below a few kHz); a single-sample
// click would be dominated by the half-band filters' longer delay near Nyquist.
inline constexpr int clickIndex = 100;
inline constexpr int clickHalfWidth = 8;

inline int clickPosition (const ProcessBlock& process, bool bypassed)
{
    juce::AudioBuffer<float> buffer (numChannels, blockSize);

    for (int block = 0; block < 4; ++block)
    {
        buffer.clear();
        process (buffer, bypassed);
    }

    buffer.clear();
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i <= 2 * clickHalfWidth; ++i)
            buffer.setSample (c, clickIndex - clickHalfWidth + i,
                              0.25f * (1.0f - (float) std::cos (M_PI * i / clickHalfWidth)));

    process (buffer, bypassed);

    const auto* out = buffer.getReadPointer (0);
    return (int) (std::max_element (out, out + blockSize, [] (float a, float b) { return std::abs (a) < std::abs (b); }) - out);
}

// A 200 Hz sine at four times full scale: the chain clips it flat at about 1, the bypass
// passes it whole, so a switch that jumped between the two would step by up to 3.
inline constexpr float sineAmplitude = 4.0f;
inline constexpr double sineFrequency = 200.0;
inline constexpr int numBlocks = 40;

inline float sineSample (int channel, int index)
{
    return sineAmplitude * (float) std::sin (2.0 * M_PI * sineFrequency * index / sampleRate + 0.3 * channel);
}

// Bypass on for blocks 10 to 19, for block 25 alone and for blocks 30 to 34.
inline bool bypassedIn (int block)
{
    return (block >= 10 && block < 20) || block == 25 || (block >= 30 && block < 35);
}

// The loud sine through `process`, bypass switched as bypassedIn says (or held as
// `always` says, when given); returns channel-interleaved output.
inline std::vector<float> playSine (const ProcessBlock& process, int always = -1)
{
    std::vector<float> output ((size_t) (numBlocks * blockSize * numChannels));
    juce::AudioBuffer<float> buffer (numChannels, blockSize);

    for (int block = 0; block < numBlocks; ++block)
    {
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, sineSample (c, block * blockSize + i));

        process (buffer, always < 0 ? bypassedIn (block) : always == 1);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < blockSize; ++i)
                output[(size_t) ((block * blockSize + i) * numChannels + c)] = buffer.getSample (c, i);
    }

    return output;
}

// The largest change from one sample to the next, over both channels, from the second
// block on: the first starts the sine out of silence, a step of the input's own.
inline float largestStep (const std::vector<float>& interleaved)
{
    float largest = 0.0f;

    for (size_t i = (size_t) (blockSize * numChannels); i < interleaved.size(); ++i)
        largest = std::max (largest, std::abs (interleaved[i] - interleaved[i - numChannels]));

    return largest;
}

// Whether block 15, in the middle of the first bypass, is the input delayed by `delay`
// samples bit for bit: the bypass did engage, and the signal passed it whole.
inline bool bypassedBlockIsDelayedInput (const std::vector<float>& interleaved, int delay)
{
    for (int i = 15 * blockSize; i < 16 * blockSize; ++i)
        for (int c = 0; c < numChannels; ++c)
            if (interleaved[(size_t) (i * numChannels + c)] != sineSample (c, i - delay))
                return false;

    return true;
}

// The input's own largest step: 4 · 2π · 200 / 44100, about 0.114.
inline float inputStep()
{
    float largest = 0.0f;

    for (int c = 0; c < numChannels; ++c)
        for (int i = 1; i < numBlocks * blockSize; ++i)
            largest = std::max (largest, std::abs (sineSample (c, i) - sineSample (c, i - 1)));

    return largest;
}

// A linear crossfade over a few milliseconds adds, per sample, a small share of the gap
// between the clipped and the whole signal to the signals' own change; this allows for it.
inline constexpr float stepAllowance = 1.1f;
}
