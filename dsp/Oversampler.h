#pragma once

#include "dsp/HalfBandStage.h"

#include <vector>

/** Raises one channel to eight times its sample rate and brings it back, through
    three 2x half-band stages each way.

    Use: prepare() once with the largest block to come; then for each block
    upsample(), change the 8 * numSamples samples at getLargeBuffer() in place, and
    downsample(). Blocks longer than getMaxBlockSize() must be split by the caller into
    chunks of at most that size: the buffers hold no more, so an oversized call only
    processes its first getMaxBlockSize() samples. Before prepare(), or with
    numSamples <= 0, the calls do nothing.

    The sharpest stage (8 sections) sits next to the host rate in both directions and
    the gentlest (3 sections) next to the 8x rate. The output is bit for bit that of
    ReferenceOversampler, which runs each stage over the whole block in turn; here the
    three stages of each direction run together per host sample, with the two paths of
    a stage (and, in the stereo calls, both channels) in the lanes of one vector, so
    the recursions of different stages and channels overlap instead of waiting on each
    other. Nothing here allocates after prepare() or takes a lock.
*/
class Oversampler
{
public:
    static constexpr int factor = 8;

    Oversampler() noexcept;

    /** Sizes both buffers for blocks of up to maxBlockSize samples and clears every filter memory. */
    void prepare (int maxBlockSize);

    /** Clears every filter memory, keeping the buffers; the way back to silence after
        non-finite input, which would otherwise stay in the recursions forever.
    */
    void reset() noexcept;

    /** Filters input[0...numSamples) up to largeBuffer[0...8 * numSamples). */
    void upsample (const float* input, int numSamples) noexcept;

    /** Filters largeBuffer[0...8 * numSamples) down to output[0...numSamples). The output
        may be the array that was given to upsample().
    */
    void downsample (float* output, int numSamples) noexcept;

    /** upsample() of two channels at once, each into its own oversampler, with the same
        results as the two separate calls at about the cost of one. The block is clamped
        to the smaller prepared size; left and right must be different objects.
    */
    static void upsampleStereo (Oversampler& left, Oversampler& right,
                                const float* leftInput, const float* rightInput, int numSamples) noexcept;

    /** downsample() of two channels at once; see upsampleStereo(). */
    static void downsampleStereo (Oversampler& left, Oversampler& right,
                                  float* leftOutput, float* rightOutput, int numSamples) noexcept;

    float* getLargeBuffer() noexcept              { return largeBuffer.data(); }
    const float* getLargeBuffer() const noexcept  { return largeBuffer.data(); }

    /** The block size given to the last prepare(); 0 before it. */
    int getMaxBlockSize() const noexcept          { return static_cast<int> (smallBuffer.size() / 4); }

    // Public so that a caller can reach the 8x samples and tests the filter memories;
    // only prepare() may resize the buffers. The fused passes keep the 2x and 4x signals
    // in registers, so smallBuffer only records the prepared size.
    std::vector<float> smallBuffer;   // 4 * the maximum block size
    std::vector<float> largeBuffer;   // the 8x signal
    HalfBandStage<8> up1;
    HalfBandStage<4> up2;
    HalfBandStage<3> up3;
    HalfBandStage<3> down1;
    HalfBandStage<4> down2;
    HalfBandStage<8> down3;

};
