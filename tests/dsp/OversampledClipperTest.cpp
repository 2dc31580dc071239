#include "dsp/OversampledClipper.h"
#include "BitsAndMemories.h"
#include "support/ReferenceOversampler.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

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
    for (int numChannels : { 1, 2 })
    {
        SCOPED_TRACE (testing::Message() << numChannels << " channel(s)");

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
            clipper.process (channels, numChannels, n, curve);

            for (int c = 0; c < numChannels; ++c)
                plain[(size_t) c].process (expected[(size_t) c].data() + start, n, curve);

            start += (size_t) n;
        }

        for (size_t c = 0; c < (size_t) numChannels; ++c)
        {
            EXPECT_EQ (bitsOf (signals[c]), bitsOf (expected[c])) << "channel " << c;
            EXPECT_EQ (bitsOf (memoriesOf (clipper.getOversampler ((int) c))), bitsOf (memoriesOf (plain[c].oversampler))) << "channel " << c;
        }

        if (numChannels == 1)
            EXPECT_EQ (memoriesOf (clipper.getOversampler (1)), std::vector<float> (42, 0.0f));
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
