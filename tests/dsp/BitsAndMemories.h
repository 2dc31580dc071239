#pragma once

// What the dsp tests look at beyond a value: a float's bit pattern, the distance between
// two floats in units in the last place, and every filter memory of an oversampler.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

inline std::uint32_t bitsOf (float x)
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

// Distance in units in the last place between two finite floats of the same sign.
inline std::int64_t ulpDistance (float a, float b)
{
    return std::abs (static_cast<std::int64_t> (bitsOf (a)) - static_cast<std::int64_t> (bitsOf (b)));
}

inline std::vector<std::uint32_t> bitsOf (const float* xs, size_t count)
{
    std::vector<std::uint32_t> bits (count);

    if (count > 0)
        std::memcpy (bits.data(), xs, count * sizeof (float));

    return bits;
}

inline std::vector<std::uint32_t> bitsOf (const std::vector<float>& xs)
{
    return bitsOf (xs.data(), xs.size());
}

// All 42 filter memories, stage by stage.
template <typename OversamplerType>
std::vector<float> memoriesOf (const OversamplerType& os)
{
    std::vector<float> memories;
    auto append = [&memories] (const auto& stage) {
        for (int i = 0; i < stage.numEntries; ++i)
            memories.push_back (stage.getMemory (i));
    };

    append (os.up1);
    append (os.up2);
    append (os.up3);
    append (os.down1);
    append (os.down2);
    append (os.down3);
    return memories;
}
