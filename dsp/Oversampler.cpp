#include "dsp/Oversampler.h"

#include <algorithm>

namespace
{
    // The half-band coefficient sets, as exact single-precision bit patterns.
    constexpr std::array<std::uint32_t, 8> coefficientsA { 0x3D001877, 0x3DF21F4B, 0x3E7964EE, 0x3EC627E9,
                                                           0x3F084EC1, 0x3F2BD1D1, 0x3F4D66FE, 0x3F6E9AB9 };
    constexpr std::array<std::uint32_t, 4> coefficientsB { 0x3D2FE408, 0x3E3077CC, 0x3ECA9999, 0x3F3F4D89 };
    constexpr std::array<std::uint32_t, 3> coefficientsC { 0x3D736785, 0x3E821018, 0x3F282F64 };
}

Oversampler::Oversampler() noexcept
    : up1 (coefficientsA),
      up2 (coefficientsB),
      up3 (coefficientsC),
      down1 (coefficientsC),
      down2 (coefficientsB),
      down3 (coefficientsA)
{
}

void Oversampler::prepare (int maxBlockSize)
{
    const auto size = static_cast<size_t> (std::max (maxBlockSize, 0));
    smallBuffer.resize (4 * size, 0.0f);
    largeBuffer.resize (8 * size, 0.0f);
    reset();
}

void Oversampler::reset() noexcept
{
    up1.reset();
    up2.reset();
    up3.reset();
    down1.reset();
    down2.reset();
    down3.reset();
}

int Oversampler::clampToPrepared (int numSamples) const noexcept
{
    return std::min (numSamples, getMaxBlockSize());
}

// Each stage runs over its whole input before the next one starts.
void Oversampler::upsample (const float* input, int numSamples) noexcept
{
    const int n = clampToPrepared (numSamples);

    if (n <= 0)
        return;

    up1.upsample (input, largeBuffer.data(), n);
    up2.upsample (largeBuffer.data(), smallBuffer.data(), 2 * n);
    up3.upsample (smallBuffer.data(), largeBuffer.data(), 4 * n);
}

void Oversampler::downsample (float* output, int numSamples) noexcept
{
    const int n = clampToPrepared (numSamples);

    if (n <= 0)
        return;

    down1.downsample (largeBuffer.data(), smallBuffer.data(), 4 * n);
    down2.downsample (smallBuffer.data(), largeBuffer.data(), 2 * n);
    down3.downsample (largeBuffer.data(), output, n);
}
