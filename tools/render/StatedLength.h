#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace halvorn
{
/** Reserves room for the length a file's header states, as a hint only: a damaged or
    hostile header may state any length (a 90-byte FLAC file can claim 2^34 samples), so
    no more than about twelve minutes at 44.1 kHz is reserved up front and a longer file
    grows its buffers as it is read. extraSamples (a latency to flush, at most a few
    thousand) are added to what is reserved.
*/
inline void reserveForStatedLength (std::vector<float>& samples, std::int64_t statedLength, int extraSamples = 0)
{
    constexpr std::int64_t mostReservedUpFront = std::int64_t { 1 } << 25;

    if (statedLength > 0)
        samples.reserve (static_cast<size_t> (std::min (statedLength, mostReservedUpFront) + std::max (extraSamples, 0)));
}
}
