/*
 * Turns float samples into clipped integers. The constructor fixes the scale and limits and seeds
 * the noise states; with dither on, each convert() call advances its channel's state twice.
 */
#include "render/SampleConverter.h"

#include <cmath>

namespace halvorn
{
SampleConverter::SampleConverter (int bitsToUse, bool ditherOn, int numChannels)
    : bits (bitsToUse),
      dither (ditherOn),
      scale (std::ldexp (1.0, bitsToUse - 1)),
      largest (scale - 1.0),
      smallest (-scale)
{
    for (int channel = 0; channel < 2 && channel < numChannels; ++channel)
        states[channel] = std::uint64_t { 0x9e3779b97f4a7c15 } * (std::uint64_t) (channel + 1);
}

// xorshift64*: plenty for dither noise, and the same sequence on every platform.
double SampleConverter::nextUniform (int channel) noexcept
{
    auto& x = states[channel & 1];
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    const auto bitsOut = (x * 0x2545f4914f6cdd1dull) >> 11;
    // 53 bits times 2^-53: from 0 up to, but never reaching, 1.
    return (double) bitsOut * (1.0 / 9007199254740992.0);
}

std::int32_t SampleConverter::convert (int channel, float sample) noexcept
{
    auto value = (double) sample * scale;

    if (dither)
        value += nextUniform (channel) - nextUniform (channel);

    // fmax and fmin ignore a NaN operand, so without this a NaN would come out as the most
    // negative value.
    if (std::isnan (value))
        return 0;

    return (std::int32_t) std::fmin (largest, std::fmax (smallest, std::nearbyint (value)));
}
}
