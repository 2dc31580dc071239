// The fused, vectorised Oversampler against the plain ReferenceOversampler: every
// output sample, every 8x sample and every filter memory must agree to the bit.

#include "dsp/ClipCurve.h"
#include "dsp/Oversampler.h"
#include "support/ReferenceOversampler.h"
#include "BitsAndMemories.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace halvorn;

namespace
{
struct SignalCase
{
    std::string name;
    float amplitude;     // of uniform noise; 0 for silence
    float tinyAmplitude; // a second, quiet noise in place of the first, down to denormals
    bool clip;
};

// Alternates runs of 97 samples: 0 to 96 are loud, 97 to 193 quiet, and so on, so quiet samples
// also meet filters that still remember loud ones. An amplitude of 0 gives zeros of both signs,
// since 0.0f times a negative draw is -0.0f.
std::vector<float> makeSignal (const SignalCase& c, size_t length, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> unit (-1.0f, 1.0f);
    std::vector<float> xs (length, 0.0f);

    for (size_t i = 0; i < length; ++i)
    {
        // Both numbers are drawn for every sample, though one is dropped, so what is drawn for
        // sample i depends on the seed and i alone.
        const float loud = c.amplitude * unit (generator);
        const float quiet = c.tinyAmplitude * unit (generator);
        xs[i] = (i / 97) % 2 == 0 ? loud : quiet;
    }

    return xs;
}

// Tests below pick entries by position, [1] for noise and [2] for heavyClipping, so a new case
// belongs at the end. 1.0e-38f lies below the smallest normal float, about 1.18e-38, so the quiet
// runs of nearDenormals are wholly subnormal or zero.
const SignalCase signalCases[] = {
    { "silence", 0.0f, 0.0f, true },
    { "noise", 1.0f, 1.0e-3f, false },
    { "heavyClipping", 4.0f, 0.5f, true },
    { "nearDenormals", 1.0e-30f, 1.0e-38f, false },
};

// Odd sizes and sizes that are not multiples of the vector width, up to the prepared 257.
const int blockSizes[] = { 1, 3, 7, 64, 5, 257, 2, 100, 31, 256, 9 };
// Has to be at least the largest entry of blockSizes: a prepared object clamps longer blocks, yet
// the tests read 8 * n samples from its large buffer.
constexpr int maxBlockSize = 257;

const ClipSettings curve = makeClipSettings (3.34f, 0.0f, 10.0f);
}

TEST (FastPath, MonoMatchesReference)
{
    for (const auto& signalCase : signalCases)
    {
        const auto input = makeSignal (signalCase, 4000, 1);

        Oversampler fast;
        ReferenceOversampler reference;
        fast.prepare (maxBlockSize);
        reference.prepare (maxBlockSize);

        auto fastOut = input;
        auto referenceOut = input;
        size_t start = 0;

        for (int block = 0; start < input.size(); ++block)
        {
            // The sizes add up to 735, so 4000 samples take five rounds (3675) and then 1, 3, 7,
            // 64 and 5; the 257 that follows is cut to the 245 samples left.
            const int n = (int) std::min ((size_t) blockSizes[(size_t) block % std::size (blockSizes)], input.size() - start);

            fast.upsample (fastOut.data() + start, n);
            reference.upsample (referenceOut.data() + start, n);
            // Compared before clipping, so a difference here comes from upsampling. Bits are
            // compared rather than values, because -0.0 == 0.0 while a NaN is unequal to itself.
            ASSERT_EQ (bitsOf (fast.getLargeBuffer(), 8 * (size_t) n), bitsOf (reference.getLargeBuffer(), 8 * (size_t) n))
                << signalCase.name << ", block " << block;

            if (signalCase.clip)
            {
                clipBlock (fast.getLargeBuffer(), 8 * n, curve);
                clipBlock (reference.getLargeBuffer(), 8 * n, curve);
            }

            fast.downsample (fastOut.data() + start, n);
            reference.downsample (referenceOut.data() + start, n);
            // Equal memories mean that both start the next block from the same state, so a later
            // mismatch arises in the block that reports it.
            ASSERT_EQ (bitsOf (memoriesOf (fast)), bitsOf (memoriesOf (reference))) << signalCase.name << ", block " << block;

            start += (size_t) n;
        }

        EXPECT_EQ (bitsOf (fastOut), bitsOf (referenceOut)) << signalCase.name;
    }
}

TEST (FastPath, StereoMatchesTwoReferenceChannels)
{
    for (const auto& signalCase : signalCases)
    {
        // The channels get different seeds: with equal signals, a swap of the two could go unseen.
        std::array<std::vector<float>, 2> outputs { makeSignal (signalCase, 3000, 2), makeSignal (signalCase, 3000, 3) };
        auto referenceOutputs = outputs;

        Oversampler left, right;
        ReferenceOversampler references[2];
        left.prepare (maxBlockSize);
        right.prepare (maxBlockSize);

        for (auto& r : references)
            r.prepare (maxBlockSize);

        size_t start = 0;

        for (int block = 0; start < outputs[0].size(); ++block)
        {
            const int n = (int) std::min ((size_t) blockSizes[(size_t) block % std::size (blockSizes)], outputs[0].size() - start);

            Oversampler::upsampleStereo (left, right, outputs[0].data() + start, outputs[1].data() + start, n);

            if (signalCase.clip)
            {
                clipBlock (left.getLargeBuffer(), 8 * n, curve);
                clipBlock (right.getLargeBuffer(), 8 * n, curve);
            }

            Oversampler::downsampleStereo (left, right, outputs[0].data() + start, outputs[1].data() + start, n);

            // The references run the whole chain one channel at a time, which is possible because
            // each channel has its own object.
            for (int c = 0; c < 2; ++c)
            {
                references[c].upsample (referenceOutputs[(size_t) c].data() + start, n);

                if (signalCase.clip)
                    clipBlock (references[c].getLargeBuffer(), 8 * n, curve);

                references[c].downsample (referenceOutputs[(size_t) c].data() + start, n);
            }

            ASSERT_EQ (bitsOf (memoriesOf (left)), bitsOf (memoriesOf (references[0]))) << signalCase.name << ", block " << block;
            ASSERT_EQ (bitsOf (memoriesOf (right)), bitsOf (memoriesOf (references[1]))) << signalCase.name << ", block " << block;
            start += (size_t) n;
        }

        EXPECT_EQ (bitsOf (outputs[0]), bitsOf (referenceOutputs[0])) << signalCase.name;
        EXPECT_EQ (bitsOf (outputs[1]), bitsOf (referenceOutputs[1])) << signalCase.name;
    }
}

TEST (FastPath, NonFiniteInputMatchesReferenceUntilReset)
{
    auto input = makeSignal (signalCases[1], 300, 4);
    // This and the NaN land in the first block of 100, and nothing is reset afterwards, so the two
    // later blocks begin from whatever they left in the memories.
    input[17] = std::numeric_limits<float>::infinity();
    input[40] = -std::numeric_limits<float>::quiet_NaN();

    Oversampler fast;
    ReferenceOversampler reference;
    fast.prepare (100);
    reference.prepare (100);

    auto fastOut = input, referenceOut = input;

    // The blocks have a fixed length with no shorter last one, so the input has to be a multiple
    // of 100 long.
    for (size_t start = 0; start < input.size(); start += 100)
    {
        fast.upsample (fastOut.data() + start, 100);
        clipBlock (fast.getLargeBuffer(), 800, curve);
        fast.downsample (fastOut.data() + start, 100);
        reference.upsample (referenceOut.data() + start, 100);
        clipBlock (reference.getLargeBuffer(), 800, curve);
        reference.downsample (referenceOut.data() + start, 100);
    }

    // NaNs have to match in sign and payload too, not merely both be NaN.
    EXPECT_EQ (bitsOf (fastOut), bitsOf (referenceOut));
    EXPECT_EQ (bitsOf (memoriesOf (fast)), bitsOf (memoriesOf (reference)));
}

TEST (FastPath, StereoCallsClampToTheSmallerPreparedSize)
{
    const auto leftIn = makeSignal (signalCases[2], 64, 5);
    const auto rightIn = makeSignal (signalCases[2], 64, 6);

    Oversampler left, right, unprepared;
    left.prepare (64);
    right.prepare (16);

    auto leftOut = leftIn, rightOut = rightIn;
    Oversampler::upsampleStereo (left, right, leftOut.data(), rightOut.data(), 64);
    Oversampler::downsampleStereo (left, right, leftOut.data(), rightOut.data(), 64);

    ReferenceOversampler references[2];
    std::vector<float> expected[2] = { { leftIn.begin(), leftIn.begin() + 16 }, { rightIn.begin(), rightIn.begin() + 16 } };

    for (int c = 0; c < 2; ++c)
    {
        references[c].prepare (16);
        references[c].upsample (expected[c].data(), 16);
        references[c].downsample (expected[c].data(), 16);
    }

    EXPECT_EQ (bitsOf (leftOut.data(), 16), bitsOf (expected[0]));
    EXPECT_EQ (bitsOf (rightOut.data(), 16), bitsOf (expected[1]));
    // The last 48 samples stay as the caller passed them in both channels, even in the left one,
    // which was prepared for all 64.
    EXPECT_EQ (bitsOf (leftOut.data() + 16, 48), bitsOf (leftIn.data() + 16, 48));
    EXPECT_EQ (bitsOf (rightOut.data() + 16, 48), bitsOf (rightIn.data() + 16, 48));

    // A channel that was never prepared stops the pair: nothing is written, nothing advances.
    const auto memoriesBefore = memoriesOf (left);
    auto untouched = leftIn;
    // One array serves as both channels, so a write through either pointer shows. left still holds
    // the memories of the noise above, so a change to them would show as well.
    Oversampler::upsampleStereo (left, unprepared, untouched.data(), untouched.data(), 64);
    Oversampler::downsampleStereo (left, unprepared, untouched.data(), untouched.data(), 64);
    EXPECT_EQ (bitsOf (untouched), bitsOf (leftIn));
    EXPECT_EQ (bitsOf (memoriesOf (left)), bitsOf (memoriesBefore));
}

TEST (FastPath, StereoCallOnOneObjectActsAsMono)
{
    const auto input = makeSignal (signalCases[1], 32, 7);

    Oversampler twice, once;
    twice.prepare (32);
    once.prepare (32);

    auto twiceOut = input, onceOut = input;
    // The right pointer is null and must not be used. Treating the one object as two channels
    // would also advance its filters twice and part the result from the single run below.
    Oversampler::upsampleStereo (twice, twice, twiceOut.data(), nullptr, 32);
    Oversampler::downsampleStereo (twice, twice, twiceOut.data(), nullptr, 32);
    once.upsample (onceOut.data(), 32);
    once.downsample (onceOut.data(), 32);

    EXPECT_EQ (bitsOf (twiceOut), bitsOf (onceOut));
}

// The processor skips a block of +0.0 when the filters are at rest; that is only the same
// as filtering it if such a block leaves every sample and every memory at +0.0.
TEST (FastPath, PositiveZerosLeaveFiltersAtRest)
{
    Oversampler left, right;
    left.prepare (64);
    right.prepare (64);
    ASSERT_TRUE (left.isAtRest());

    std::vector<float> l (64, 0.0f), r (64, 0.0f);
    Oversampler::upsampleStereo (left, right, l.data(), r.data(), 64);
    // The curve is part of the chain being skipped, so it too has to turn +0.0 into +0.0.
    clipBlock (left.getLargeBuffer(), 512, curve);
    clipBlock (right.getLargeBuffer(), 512, curve);
    Oversampler::downsampleStereo (left, right, l.data(), r.data(), 64);
    left.upsample (l.data(), 64);
    clipBlock (left.getLargeBuffer(), 512, curve);
    left.downsample (l.data(), 64);

    // Compared with the pattern 0, because a -0.0 (0x80000000) would pass a comparison of floats.
    EXPECT_EQ (bitsOf (l), std::vector<std::uint32_t> (64, 0u));
    EXPECT_EQ (bitsOf (r), std::vector<std::uint32_t> (64, 0u));
    EXPECT_TRUE (left.isAtRest());
    EXPECT_TRUE (right.isAtRest());

    // -0.0 and any sound leave a memory that is not +0.0.
    for (const float sample : { -0.0f, 1.0e-30f })
    {
        // A new object for each value, so memories left by -0.0f cannot make the check of 1.0e-30f
        // pass.
        Oversampler os;
        os.prepare (8);
        std::vector<float> xs (8, sample);
        os.upsample (xs.data(), 8);
        os.downsample (xs.data(), 8);
        EXPECT_FALSE (os.isAtRest()) << sample;
    }
}

// clipMono() and clipStereo() in the form this processor runs (ctest runs them again with
// the SSE2 lanes forced) against the separate calls they stand for: upsample(), clipBlock()
// and downsample() of each channel. First every block size from 1 to 40, where the ends of
// a pass meet or overlap its middle, then odd splits up to the prepared size, with a NaN
// and an infinity on the way: the channel that met one is reset, as the clipper does, and
// must then go on exactly as the separate calls do.
TEST (FastPath, OnePassCallsMatchTheSeparateCalls)
{
    const ClipSettings curves[] = { curve, makeClipSettings (6.0f, -0.3339f, 0.0f) };
    std::vector<int> blocks;

    for (int n = 1; n <= 40; ++n)
        blocks.push_back (n);

    for (int round = 0; round < 3; ++round)
        blocks.insert (blocks.end(), std::begin (blockSizes), std::end (blockSizes));

    for (int numChannels : { 1, 2 })
    {
        for (const auto& settings : curves)
        {
            SCOPED_TRACE (testing::Message() << numChannels << " channel(s), shape " << settings.shape);

            // Sizes 1 to 40 take 820 samples and the three rounds 2205, 3025 in all. The signal is
            // made to fit the blocks, so the last one is not cut short.
            size_t length = 0;

            for (int n : blocks)
                length += (size_t) n;

            std::array<std::vector<float>, 2> onePass { makeSignal (signalCases[2], length, 8), makeSignal (signalCases[2], length, 9) };
            // Both fall in the third round, which starts at 2290: 2325 is in its block of 64 (2301
            // to 2364) and 2724 in its block of 100 (2629 to 2728). If a change to blockSizes put
            // them into one block, the single channel would be reset once and the count below
            // would fail.
            const size_t nonFiniteAt[] = { length - 700, length - 301 };
            onePass[0][nonFiniteAt[0]] = std::numeric_limits<float>::quiet_NaN();
            // With one channel this is channel 0 again; with two it is channel 1, so each of them
            // is spoiled and reset once.
            onePass[(size_t) numChannels - 1][nonFiniteAt[1]] = -std::numeric_limits<float>::infinity();
            auto separate = onePass;

            std::array<Oversampler, 2> fast, plain;

            for (auto* os : { &fast[0], &fast[1], &plain[0], &plain[1] })
                os->prepare (maxBlockSize);

            size_t start = 0;
            int resets = 0;

            for (size_t block = 0; block < blocks.size(); ++block)
            {
                const int n = blocks[block];

                // These calls clip inside the pass, so there is no point between up and down at
                // which to look at the 8x samples; outputs, memories and the finite check are
                // compared instead.
                if (numChannels == 1)
                    fast[0].clipMono (onePass[0].data() + start, n, settings);
                else
                    Oversampler::clipStereo (fast[0], fast[1], onePass[0].data() + start, onePass[1].data() + start, n, settings);

                for (size_t c = 0; c < (size_t) numChannels; ++c)
                {
                    plain[c].upsample (separate[c].data() + start, n);
                    clipBlock (plain[c].getLargeBuffer(), 8 * n, settings);
                    plain[c].downsample (separate[c].data() + start, n);

                    ASSERT_EQ (bitsOf (onePass[c].data() + start, (size_t) n), bitsOf (separate[c].data() + start, (size_t) n))
                        << "channel " << c << ", block " << block << " of " << n;
                    ASSERT_EQ (bitsOf (memoriesOf (fast[c])), bitsOf (memoriesOf (plain[c]))) << "channel " << c << ", block " << block << " of " << n;
                    ASSERT_EQ (fast[c].lastOutputsAreFinite(), plain[c].lastOutputsAreFinite()) << "channel " << c << ", block " << block;

                    // The check above has made both answers equal, so one decides for both
                    // objects. The comparisons come before this because reset() clears the
                    // memories they read.
                    if (! plain[c].lastOutputsAreFinite())
                    {
                        fast[c].reset();
                        plain[c].reset();
                        ++resets;
                    }
                }

                start += (size_t) n;
            }

            // Each non-finite value got into the filters, in blocks of their own, and was cleared.
            EXPECT_EQ (resets, 2);
            // Blocks of 31, 256 and 9 noise samples follow the last reset, so filters at rest here
            // would mean that the one-pass calls had stopped updating them.
            EXPECT_FALSE (fast[0].isAtRest());
        }
    }
}
