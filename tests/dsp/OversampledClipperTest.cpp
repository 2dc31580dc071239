#include "dsp/OversampledClipper.h"
#include "BitsAndMemories.h"
#include "support/ReferenceOversampler.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <random>
#include <vector>

using namespace halvorn;

namespace
{
constexpr int maxBlockSize = 257;
const int blockSizes[] = { 1, 3, 64, 257, 2, 100, 31, 256, 9 };

// Noise loud enough that most 8x samples are bent by the curve.
std::vector<float> loudNoise (size_t length, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> distribution (-3.0f, 3.0f);
    std::vector<float> xs (length);

    for (auto& x : xs)
        x = distribution (generator);

    return xs;
}

// The chain written the plain way, one channel at a time: the reference filters and
// clipSample() on every 8x sample.
struct PlainChannel
{
    ReferenceOversampler oversampler;

    void process (float* samples, int numSamples, const ClipSettings& settings)
    {
        oversampler.upsample (samples, numSamples);

        for (int i = 0; i < ReferenceOversampler::factor * numSamples; ++i)
            oversampler.getLargeBuffer()[i] = clipSample (oversampler.getLargeBuffer()[i], settings);

        oversampler.downsample (samples, numSamples);
    }
};

const ClipSettings curve = makeClipSettings (3.34f, -0.2f, 10.0f);
}

TEST (OversampledClipper, MatchesThePlainChainChannelByChannel)
{
    // The power law above, and the exponential curve (mono runs both directions in one
    // pass, whose two ends differ from its middle, so the odd block sizes matter).
    const ClipSettings curves[] = { curve, makeClipSettings (6.0f, 0.0f, 20.0f) };

    for (int numChannels : { 1, 2 })
        for (const auto& settings : curves)
        {
            SCOPED_TRACE (testing::Message() << numChannels << " channel(s), shape " << settings.shape);

            std::array<std::vector<float>, 2> signals { loudNoise (3000, 11), loudNoise (3000, 12) };
            auto expected = signals;

            OversampledClipper clipper;
            std::array<PlainChannel, 2> plain;
            clipper.prepare (maxBlockSize);

            for (auto& channel : plain)
                channel.oversampler.prepare (maxBlockSize);

            size_t start = 0;

            for (int block = 0; start < signals[0].size(); ++block)
            {
                const auto n = (int) std::min ((size_t) blockSizes[(size_t) block % std::size (blockSizes)], signals[0].size() - start);
                float* channels[] = { signals[0].data() + start, signals[1].data() + start };
                clipper.process (channels, numChannels, n, settings);

                for (int c = 0; c < numChannels; ++c)
                    plain[(size_t) c].process (expected[(size_t) c].data() + start, n, settings);

                start += (size_t) n;
            }

            for (size_t c = 0; c < (size_t) numChannels; ++c)
            {
                EXPECT_EQ (bitsOf (signals[c]), bitsOf (expected[c])) << "channel " << c;
                EXPECT_EQ (bitsOf (memoriesOf (clipper.getOversampler ((int) c))), bitsOf (memoriesOf (plain[c].oversampler))) << "channel " << c;
            }

            if (numChannels == 1)
            {
                EXPECT_EQ (memoriesOf (clipper.getOversampler (1)), std::vector<float> (42, 0.0f));
            }
        }
}

TEST (OversampledClipper, EachCallClipsWithItsOwnSettings)
{
    // Settings that move from call to call, as while a control glides, over calls whose
    // lengths straddle the one-pass loops' clipping steps, their lags and the iterations at
    // the ends of a block: every call's 8x samples must go through that call's curve and no
    // other.
    const ClipSettings curves[] = { makeClipSettings (3.34f, 0.0f, 10.0f), makeClipSettings (6.0f, -0.3339f, 0.0f),
                                    makeClipSettings (12.0f, 0.5f, 40.0f), makeClipSettings (0.5f, -1.0f, 100.0f),
                                    makeClipSettings (3.35f, 0.0f, 10.0f) };
    const int callLengths[] = { 16, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39,
                                40, 16, 64, 257, 41, 5, 63, 3, 65, 1, 1, 2 };

    for (int numChannels : { 1, 2 })
    {
        SCOPED_TRACE (testing::Message() << numChannels << " channel(s)");

        std::array<std::vector<float>, 2> signals { loudNoise (4000, 21), loudNoise (4000, 22) };
        auto expected = signals;

        OversampledClipper clipper;
        std::array<PlainChannel, 2> plain;
        clipper.prepare (maxBlockSize);

        for (auto& channel : plain)
            channel.oversampler.prepare (maxBlockSize);

        size_t start = 0;

        for (int call = 0; start < signals[0].size(); ++call)
        {
            const auto n = (int) std::min ((size_t) callLengths[(size_t) call % std::size (callLengths)], signals[0].size() - start);
            const auto& settings = curves[(size_t) call % std::size (curves)];
            float* channels[] = { signals[0].data() + start, signals[1].data() + start };
            clipper.process (channels, numChannels, n, settings);

            for (int c = 0; c < numChannels; ++c)
                plain[(size_t) c].process (expected[(size_t) c].data() + start, n, settings);

            for (size_t c = 0; c < (size_t) numChannels; ++c)
                ASSERT_EQ (bitsOf (memoriesOf (clipper.getOversampler ((int) c))), bitsOf (memoriesOf (plain[c].oversampler)))
                    << "channel " << c << ", call " << call << " of " << n;

            start += (size_t) n;
        }

        for (size_t c = 0; c < (size_t) numChannels; ++c)
            EXPECT_EQ (bitsOf (signals[c]), bitsOf (expected[c])) << "channel " << c;
    }
}

TEST (OversampledClipper, ProcessesNoMoreThanThePreparedBlock)
{
    const auto input = loudNoise (300, 13);
    auto whole = input, first = input;

    OversampledClipper tooLong, fitting;
    tooLong.prepare (256);
    fitting.prepare (256);

    float* wholeChannels[] = { whole.data() };
    float* firstChannels[] = { first.data() };
    tooLong.process (wholeChannels, 1, 300, curve);
    fitting.process (firstChannels, 1, 256, curve);

    EXPECT_EQ (bitsOf (whole), bitsOf (first));
    EXPECT_EQ (bitsOf (whole.data() + 256, 44), bitsOf (input.data() + 256, 44));

    // Before prepare() there is nothing to process into.
    OversampledClipper unprepared;
    auto untouched = input;
    float* untouchedChannels[] = { untouched.data() };
    unprepared.process (untouchedChannels, 1, 300, curve);
    EXPECT_EQ (unprepared.getMaxBlockSize(), 0);
    EXPECT_EQ (bitsOf (untouched), bitsOf (input));
}

// The check looks only at the last outputs of each direction, so a NaN or an infinity
// must show there wherever it sits in the block: at its first sample, its last, or
// between, in blocks short enough that the fused passes start and end within a few
// samples. (A finite value that overflows the filters does so within three host samples,
// and the block where that happens is the one silenced.)
TEST (OversampledClipper, ANonFiniteValueAnywhereInTheBlockSilencesAndRestartsOnlyItsChannel)
{
    const float badValues[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity() };

    for (int numChannels : { 1, 2 })
    {
        for (int badChannel = 0; badChannel < numChannels; ++badChannel)
        {
            for (int blockSize : { 1, 2, 3, 17 })
            {
                for (int position = 0; position < blockSize; ++position)
                {
                    for (float bad : badValues)
                    {
                        SCOPED_TRACE (testing::Message() << numChannels << " channel(s), bad channel " << badChannel << ", block "
                                                         << blockSize << ", position " << position << ", value " << bad);

                        // Loud noise before the bad block, so that the filters are far from rest.
                        const auto warmUp = loudNoise (200, 21);
                        std::array<std::vector<float>, 2> before { warmUp, loudNoise (200, 22) };
                        std::array<std::vector<float>, 2> block { loudNoise ((size_t) blockSize, 23), loudNoise ((size_t) blockSize, 24) };
                        auto clean = block;

                        OversampledClipper spoiled, reference;
                        spoiled.prepare (maxBlockSize);
                        reference.prepare (maxBlockSize);

                        for (auto* clipper : { &spoiled, &reference })
                        {
                            auto warm = before;
                            float* channels[] = { warm[0].data(), warm[1].data() };
                            clipper->process (channels, numChannels, 200, curve);
                        }

                        block[(size_t) badChannel][(size_t) position] = bad;
                        float* spoiledChannels[] = { block[0].data(), block[1].data() };
                        float* cleanChannels[] = { clean[0].data(), clean[1].data() };
                        spoiled.process (spoiledChannels, numChannels, blockSize, curve);
                        reference.process (cleanChannels, numChannels, blockSize, curve);

                        EXPECT_EQ (block[(size_t) badChannel], std::vector<float> ((size_t) blockSize, 0.0f));
                        EXPECT_EQ (memoriesOf (spoiled.getOversampler (badChannel)), std::vector<float> (42, 0.0f));

                        if (numChannels == 2)
                        {
                            const auto other = (size_t) (1 - badChannel);
                            EXPECT_EQ (bitsOf (block[other]), bitsOf (clean[other]));
                            EXPECT_EQ (bitsOf (memoriesOf (spoiled.getOversampler ((int) other))),
                                       bitsOf (memoriesOf (reference.getOversampler ((int) other))));
                        }
                    }
                }
            }
        }
    }
}
