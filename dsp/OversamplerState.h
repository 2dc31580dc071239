#pragma once

#include "dsp/HalfBandStage.h"

#include <vector>

namespace halvorn
{
/** What every 8x oversampler holds: the two scratch buffers and the six half-band
    stages, with the coefficient sets in the order that puts the sharpest stage (8
    sections) next to the host rate in both directions and the gentlest (3 sections)
    next to the 8x rate. Oversampler and the tests' plain stage-by-stage reference differ
    only in how they run the stages over a block.
*/
class OversamplerState
{
public:
    static constexpr int factor = 8;

    OversamplerState() noexcept;

    /** Sizes both buffers for blocks of up to maxBlockSize samples and clears every filter memory. */
    void prepare (int maxBlockSize);

    /** Clears every filter memory, keeping the buffers; the way back to silence after
        non-finite input, which would otherwise stay in the recursions forever.
    */
    void reset() noexcept;

    /** False once a NaN or an infinity has entered either direction's filters.

        Every all-pass section remembers its last output, and a section whose memory is not
        finite never gives a finite output again; each output feeds the sections after it.
        So a non-finite value met anywhere in a direction, whether it came in or arose from
        an overflow, still shows in the last outputs of the direction's final stage after
        the block. Looking at those four values is the whole check.
    */
    bool lastOutputsAreFinite() const noexcept { return lastOutputsZeroIfFinite() == 0.0f; }

    /** +0.0 when lastOutputsAreFinite(), NaN when not: x - x is +0.0 for every finite x and
        NaN for an infinity or a NaN, and a NaN stays in a sum. So the sums of several such
        figures tell with one comparison, and no branch per value, whether all are finite
        (this runs on every block).
    */
    float lastOutputsZeroIfFinite() const noexcept
    {
        const auto zeroIfFinite = [] (float x) { return x - x; };
        return (zeroIfFinite (up3.getMemory (up3.numSections)) + zeroIfFinite (up3.getMemory (up3.numSections + 1))) + (zeroIfFinite (down3.getMemory (down3.numSections)) + zeroIfFinite (down3.getMemory (down3.numSections + 1)));
    }

    /** True when every filter memory is +0.0. A block of +0.0 samples then leaves every
        memory and every output sample at +0.0 (every all-pass computes ((0 - 0) * a) + 0),
        so such a block need not be filtered at all.
    */
    bool isAtRest() const noexcept;

    float* getLargeBuffer() noexcept { return largeBuffer.data(); }
    const float* getLargeBuffer() const noexcept { return largeBuffer.data(); }

    /** The block size given to the last prepare(); 0 before it. */
    int getMaxBlockSize() const noexcept { return static_cast<int> (smallBuffer.size() / 4); }

    // Public so that a caller can reach the 8x samples and tests the filter memories;
    // only prepare() may resize the buffers. The stage-by-stage passes keep the 4x and 2x
    // signals in smallBuffer; the fused passes keep them in registers, and smallBuffer
    // only records the prepared size.
    std::vector<float> smallBuffer; // 4 * the maximum block size
    std::vector<float> largeBuffer; // 8 * the maximum block size: the 8x signal
    HalfBandStage<8> up1;
    HalfBandStage<4> up2;
    HalfBandStage<3> up3;
    HalfBandStage<3> down1;
    HalfBandStage<4> down2;
    HalfBandStage<8> down3;
};
}
