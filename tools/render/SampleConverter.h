#pragma once

#include <cstdint>

namespace halvorn
{
/** Turns float samples into integers of 16, 24 or 32 bits: scaled by 2^(bits-1), rounded
    to the nearest integer and clipped to the format's range, so that -1.0 gives the most
    negative value (-8388608 at 24 bits) and an integer file read and written back comes
    out with the same integers.

    With dither on, each sample gets triangular (TPDF) noise of one step peak to peak
    either side before rounding: the difference of two uniform numbers from a generator
    seeded per channel, so that the same input always gives the same bytes.
*/
class SampleConverter
{
public:
    SampleConverter (int bits, bool dither, int numChannels);

    int getBits() const noexcept { return bits; }

    /** The integer for one sample of a channel; channels keep their own noise sequences. */
    std::int32_t convert (int channel, float sample) noexcept;

private:
    double nextUniform (int channel) noexcept;

    int bits;
    bool dither;
    double scale;
    double largest, smallest;
    std::uint64_t states[2] {};
};
}
