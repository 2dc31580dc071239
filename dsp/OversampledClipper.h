#pragma once

#include "dsp/ClipCurve.h"
#include "dsp/Oversampler.h"

#include <array>

namespace halvorn
{
/** The clip curve at eight times the host rate, for one or two channels in place: each
    channel is up-sampled, every 8x sample goes through clipBlock(), and the result is
    down-sampled back over the input.

    A stereo pair runs through the filters together (the two channels share the vector
    lanes); the result is the same as running each channel on its own. Use: prepare()
    with the largest block to come, then process() blocks of at most getMaxBlockSize()
    samples; a longer block is only processed up to that size. Nothing here allocates
    after prepare() or takes a lock.

    The output is always finite. A channel that meets a NaN or an infinity in a block,
    given to it or made by the filters overflowing on an enormous sample (above about
    2.9e38, within three samples of it), gives silence for that block and its filters
    restart from rest; the other channel's output is the same as if nothing had happened.
*/
class OversampledClipper
{
public:
    static constexpr int maxChannels = 2;

    /** Sizes the filters' buffers for blocks of up to maxBlockSize samples and clears every filter memory. */
    void prepare (int maxBlockSize);

    /** Clears every filter memory of both channels. */
    void reset() noexcept;

    /** The block size given to the last prepare(); 0 before it. */
    int getMaxBlockSize() const noexcept { return oversamplers[0].getMaxBlockSize(); }

    /** Clips channels[0...numChannels) in place over numSamples samples; numChannels is
        1 or 2 (anything else does nothing).
    */
    void process (float* const* channels, int numChannels, int numSamples, const ClipSettings& settings) noexcept;

    /** True when every filter memory of channels [0...numChannels) is +0.0: a block of
        +0.0 samples on those channels would then come out as +0.0 and leave the memories
        as they are, so it need not be processed.
    */
    bool isAtRest (int numChannels) const noexcept;

    /** One channel's filters, for tests that look at the memories. */
    const Oversampler& getOversampler (int channel) const noexcept { return oversamplers[(size_t) channel]; }

private:
    void silenceNonFinite (float* const* channels, int numChannels, int numSamples) noexcept;

    std::array<Oversampler, maxChannels> oversamplers;
};
}
