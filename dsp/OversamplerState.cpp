/*
 * Builds, sizes and clears the filters and buffers both directions use, and detects silent
 * filters; prepare() ends in reset(), so a new size also starts from silence.
 */
#include "dsp/OversamplerState.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace halvorn
{
OversamplerState::OversamplerState() noexcept
    : up1 (HalfBandCoefficients::a),
      up2 (HalfBandCoefficients::b),
      up3 (HalfBandCoefficients::c),
      down1 (HalfBandCoefficients::c),
      down2 (HalfBandCoefficients::b),
      down3 (HalfBandCoefficients::a)
{
}

void OversamplerState::prepare (int maxBlockSize)
{
    const auto size = static_cast<size_t> (std::max (maxBlockSize, 0));
    // resize() zeroes only added elements, so samples from an earlier call can remain.
    smallBuffer.resize (4 * size, 0.0f);
    largeBuffer.resize (8 * size, 0.0f);
    reset();
}

void OversamplerState::reset() noexcept
{
    up1.reset();
    up2.reset();
    up3.reset();
    down1.reset();
    down2.reset();
    down3.reset();
}

namespace
{
    template <typename Stage>
    bool stageIsAtRest (const Stage& stage) noexcept
    {
        // Gathers bits, since -0.0f == 0.0f is true: a memory of -0.0f sets the sign bit,
        // 0x80000000, and so is not at rest.
        std::uint32_t any = 0;

        for (int i = 0; i < Stage::numEntries; ++i)
        {
            const float memory = stage.getMemory (i);
            std::uint32_t bits;
            std::memcpy (&bits, &memory, sizeof (bits));
            any |= bits;
        }

        return any == 0;
    }
}

bool OversamplerState::isAtRest() const noexcept
{
    return stageIsAtRest (up1) && stageIsAtRest (up2) && stageIsAtRest (up3) && stageIsAtRest (down1) && stageIsAtRest (down2) && stageIsAtRest (down3);
}
}
