#pragma once

#include "dsp/OversamplerState.h"

namespace halvorn
{
struct ClipSettings;

/** Raises one channel to eight times its sample rate and brings it back, through
    three 2x half-band stages each way.

    Use: prepare() once with the largest block to come; then for each block
    upsample(), change the 8 * numSamples samples at getLargeBuffer() in place, and
    downsample(). Blocks longer than getMaxBlockSize() must be split by the caller into
    chunks of at most that size: the buffers hold no more, so an oversized call only
    processes its first getMaxBlockSize() samples. Before prepare(), or with
    numSamples <= 0, the calls do nothing.

    The output is bit for bit that of the plain form, which runs each stage over the
    whole block in turn (the tests hold the two against each other); here the
    three stages of each direction run together per host sample, with the two paths of
    a stage (and, in the stereo calls, both channels) in the lanes of one vector, so
    the recursions of different stages and channels overlap instead of waiting on each
    other. Nothing here allocates after prepare() or takes a lock.
*/
class Oversampler : public OversamplerState
{
public:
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

    /** upsample(), clipBlock() on the 8x samples and downsample() of one channel in place,
        in one pass with the same results: the up and down filters share the vector lanes
        that the stereo calls give the second channel.
    */
    void clipMono (float* samples, int numSamples, const ClipSettings& settings) noexcept;

    /** upsampleStereo(), clipBlock() on both channels' 8x samples and downsampleStereo() in
        place, with the same results as those three calls, in the fastest form this
        processor has. The block is clamped to the smaller prepared size; with left and
        right the same object it is clipMono().
    */
    static void clipStereo (Oversampler& left, Oversampler& right, float* leftSamples, float* rightSamples,
                            int numSamples, const ClipSettings& settings) noexcept;

    /** downsample() of two channels at once; see upsampleStereo(). */
    static void downsampleStereo (Oversampler& left, Oversampler& right,
                                  float* leftOutput, float* rightOutput, int numSamples) noexcept;
};
}
