#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace halvorn
{
/** One 2x stage of the oversampler: a two-path polyphase IIR half-band filter.

    Each path is a cascade of first-order all-pass sections running at the lower of
    the stage's two rates; section i belongs to path i % 2. The state holds NC + 2
    entries {coefficient, memory}: entries 0 and 1 carry no coefficient and remember
    the previous input of path 0 and path 1, entry i + 2 holds coefficient a[i] and the
    previous output of section i, which is also the previous input of section i + 2.
*/
template <int NC>
class HalfBandStage
{
public:
    static_assert (NC == 8 || NC == 4 || NC == 3, "the oversampler uses 8, 4 or 3 sections");

    static constexpr int numSections = NC;
    static constexpr int numEntries = NC + 2;

    struct Entry
    {
        float coefficient;
        float memory;
    };

    /** The coefficients are given as bit patterns so that they are exact on every compiler. */
    explicit HalfBandStage (const std::array<std::uint32_t, static_cast<size_t> (NC)>& coefficientBits) noexcept
    {
        for (int i = 0; i < NC; ++i)
            std::memcpy (&state[(size_t) i + 2].coefficient, &coefficientBits[(size_t) i], sizeof (float));
    }

    void reset() noexcept
    {
        for (auto& entry : state)
            entry.memory = 0.0f;
    }

    /** Advances both paths by one sample; p0 and p1 go in as the paths' inputs and come
        out as their outputs. Each all-pass is ((x - y1) * a) + x1, in that order.
    */
    void step (float& p0, float& p1) noexcept
    {
        float path[2] = { p0, p1 };

        for (int i = 0; i < NC; ++i)
        {
            auto& current = path[i % 2];
            const float q = current;
            const float y = ((q - state[(size_t) i + 2].memory) * state[(size_t) i + 2].coefficient) + state[(size_t) i].memory;
            state[(size_t) i].memory = q;
            current = y;
        }

        // The last section of each path has no successor to remember its output for it.
        state[NC].memory = path[NC % 2];
        state[NC + 1].memory = path[(NC + 1) % 2];

        p0 = path[0];
        p1 = path[1];
    }

    /** Each input sample becomes two output samples: path 0 first, then path 1. */
    void upsample (const float* input, float* output, int numInputSamples) noexcept
    {
        for (int n = 0; n < numInputSamples; ++n)
        {
            float p0 = input[n];
            float p1 = input[n];
            step (p0, p1);
            output[2 * n] = p0;
            output[2 * n + 1] = p1;
        }
    }

    /** Each pair of input samples becomes one output sample; the later sample of the
        pair feeds path 0.
    */
    void downsample (const float* input, float* output, int numOutputSamples) noexcept
    {
        for (int n = 0; n < numOutputSamples; ++n)
        {
            float p0 = input[2 * n + 1];
            float p1 = input[2 * n];
            step (p0, p1);
            output[n] = (p1 + p0) * 0.5f;
        }
    }

    float getCoefficient (int entry) const noexcept { return state[(size_t) entry].coefficient; }
    float getMemory (int entry) const noexcept { return state[(size_t) entry].memory; }
    void setMemory (int entry, float value) noexcept { state[(size_t) entry].memory = value; }

    /** The entries as floats, {coefficient, memory} after each other (2 * numEntries of
        them), for code that loads several at once.
    */
    const float* entryFloats() const noexcept { return &state[0].coefficient; }
    float* entryFloats() noexcept { return &state[0].coefficient; }

private:
    static_assert (sizeof (Entry) == 2 * sizeof (float), "the entries are read as floats");
    std::array<Entry, static_cast<size_t> (numEntries)> state {};
};

/** The three coefficient sets of the oversampler's stages, as exact single-precision
    bit patterns: A (8 sections) next to the host rate, B (4) in the middle, C (3) next to 8x.
*/
struct HalfBandCoefficients
{
    static constexpr std::array<std::uint32_t, 8> a { 0x3D001877, 0x3DF21F4B, 0x3E7964EE, 0x3EC627E9,
                                                      0x3F084EC1, 0x3F2BD1D1, 0x3F4D66FE, 0x3F6E9AB9 };
    static constexpr std::array<std::uint32_t, 4> b { 0x3D2FE408, 0x3E3077CC, 0x3ECA9999, 0x3F3F4D89 };
    static constexpr std::array<std::uint32_t, 3> c { 0x3D736785, 0x3E821018, 0x3F282F64 };
};
}
