#pragma once

// The signal and settings that the host test and the processor test both render: the
// host through the built VST3 bundle, the processor test through the linked code. The two
// results must agree bit for bit.

#include <cmath>
#include <cstdint>
#include <vector>

namespace ReferenceRender
{
inline constexpr double sampleRate = 44100.0;
inline constexpr int blockSize = 512;
inline constexpr int numBlocks = 40;
inline constexpr int numChannels = 2;

// Normalised host values, chosen so that the plain values are exact: gain +6 dB,
// shape -0.5, soft 6 dB, hard 20 %, compensation off, trim -1.5 dB, guard on, out -3 dB.
struct Setting
{
    const char* id;
    float normalised;
};

inline constexpr Setting settings[] = {
    { "gain", 0.625f },
    { "shape", 0.25f },
    { "size", 0.5f },
    { "crop", 0.2f },
    { "gain_compensation", 0.0f },
    { "trim", 0.5f },
    { "digital_clip", 1.0f },
    { "out", 0.5f },
};

// A drum-like burst every 0.1 s over a low sine, different on each channel, loud
// enough to drive the curve hard.
inline float inputSample (int channel, int index)
{
    const auto t = index / sampleRate;
    const auto phase = std::fmod (t, 0.1);
    const auto burst = std::exp (-phase * 60.0) * std::sin (2.0 * M_PI * (180.0 + 40.0 * channel) * phase);
    const auto tone = 0.3 * std::sin (2.0 * M_PI * 110.0 * t + channel);
    return static_cast<float> (0.9 * burst + tone);
}

inline std::vector<float> interleavedInput()
{
    std::vector<float> samples ((size_t) (numChannels * blockSize * numBlocks));

    for (int i = 0; i < blockSize * numBlocks; ++i)
        for (int c = 0; c < numChannels; ++c)
            samples[(size_t) (i * numChannels + c)] = inputSample (c, i);

    return samples;
}
}
