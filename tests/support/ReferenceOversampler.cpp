/*
 * Runs three doubling stages up and three halving stages down, swapping between two inherited
 * buffers; upsample leaves its result of 8 * n samples in largeBuffer, where downsample expects it
 * and then overwrites it.
 */
#include "support/ReferenceOversampler.h"

#include <algorithm>

void ReferenceOversampler::upsample (const float* input, int numSamples) noexcept
{
    // Samples beyond the maximum block size are left out.
    const int n = std::min (numSamples, getMaxBlockSize());

    if (n <= 0)
        return;

    up1.upsample (input, largeBuffer.data(), n);
    up2.upsample (largeBuffer.data(), smallBuffer.data(), 2 * n);
    up3.upsample (smallBuffer.data(), largeBuffer.data(), 4 * n);
}

void ReferenceOversampler::downsample (float* output, int numSamples) noexcept
{
    const int n = std::min (numSamples, getMaxBlockSize());

    if (n <= 0)
        return;

    down1.downsample (largeBuffer.data(), smallBuffer.data(), 4 * n);
    down2.downsample (smallBuffer.data(), largeBuffer.data(), 2 * n);
    down3.downsample (largeBuffer.data(), output, n);
}
