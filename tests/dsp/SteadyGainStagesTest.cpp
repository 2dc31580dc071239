// The vector forms of the processor's input and output stages against the sample loops
// they replace once the gain has settled: every sample, every peak and the non-finite flag
// must agree to the bit, on ordinary audio and on the values where a comparison or a
// limit could go the other way (NaN, infinities, the Zero Guard limit itself, -0.0).

#include "dsp/SteadyGainStages.h"
#include "BitsAndMemories.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace halvorn;

namespace
{
constexpr float limit = 0.99999f;

std::vector<float> makeSamples (int length, unsigned seed, bool withSpecials)
{
    std::mt19937 generator (seed);
    // With the tests' trim gain of 0.8413951 a sample of 1.5 becomes about 1.26, so ordinary audio
    // crosses the limit too.
    std::uniform_real_distribution<float> unit (-1.5f, 1.5f);
    const float specials[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(), limit, -limit, std::nextafter (limit, 2.0f),
                               -0.0f, 0.0f, 3.0e38f, std::numeric_limits<float>::denorm_min() };
    std::vector<float> xs ((size_t) length);

    // Every fifth sample from index 2 is a special one: index 2 takes the NaN, 7 the infinity, 12
    // its negative, 17 the limit. No random number is drawn for those positions.
    for (int i = 0; i < length; ++i)
        xs[(size_t) i] = withSpecials && i % 5 == 2 ? specials[(size_t) (i / 5) % std::size (specials)] : unit (generator);

    return xs;
}

// The reference for scaleInput. The peak is only raised from the caller's value, so it carries
// over from one call to the next.
void inputLoop (std::vector<float>& xs, float gain, float& peak)
{
    for (auto& sample : xs)
    {
        const auto x = gain * sample;
        const auto magnitude = std::abs (x);

        // A NaN fails the first comparison and an infinity the second, so neither reaches the
        // peak, though both are still written back as samples.
        if (magnitude > peak && magnitude <= std::numeric_limits<float>::max())
            peak = magnitude;

        sample = x;
    }
}

// The reference for finishOutput. The order decides the result: trim, limit, measure the peak,
// compensate, apply the output gain. The peak is therefore the level after the limit and before
// the last two steps.
void outputLoop (std::vector<float>& xs, const SteadyGainStages::Output& stage, float& peak, ZeroGuardActivity& guard)
{
    for (auto& sample : xs)
    {
        auto x = stage.trimGain * sample;

        if (stage.zeroGuard)
        {
            // Both comparisons are strict and false for NaN: a sample exactly at the limit is not
            // counted, and a NaN passes unheld. A sample of 1.4, trimmed to about 1.178, is
            // counted, recorded as 1.178 and limited to 0.99999.
            if (x > stage.limit || x < -stage.limit)
            {
                ++guard.heldSamples;
                guard.largestHeld = std::max (guard.largestHeld, std::abs (x));
            }

            if (x > stage.limit)
                x = stage.limit;
            else if (x < -stage.limit)
                x = -stage.limit;
        }

        // Unlike inputLoop there is no finite check: with the guard off an infinity becomes the
        // peak. A NaN still fails the comparison.
        if (std::abs (x) > peak)
            peak = std::abs (x);

        // A division, since multiplying by the reciprocal can round differently in the last bit,
        // and the results are compared bit for bit.
        if (stage.compensate)
            x = x / stage.compensationDivisor;

        sample = x * stage.outputGain;
    }
}
}

TEST (SteadyGainStages, InputStageMatchesTheSampleLoop)
{
    for (const bool specials : { false, true })
        for (int length = 0; length <= 41; ++length)
            for (const float gain : { 1.0f, 0.0630957f, 15.848932f, 1.0e30f })
            {
                auto expected = makeSamples (length, (unsigned) length, specials);
                auto actual = expected;
                // A peak that does not start at zero shows whether the stage keeps it: at gain
                // 0.0630957 the largest ordinary sample reaches about 0.095, so 0.125 has to
                // survive.
                float expectedPeak = 0.125f, actualPeak = 0.125f;

                inputLoop (expected, gain, expectedPeak);
                SteadyGainStages::scaleInput (actual.data(), length, gain, actualPeak);

                // Bits are compared because float equality would call identical NaNs different and
                // -0.0 the same as 0.0.
                ASSERT_EQ (bitsOf (actual), bitsOf (expected)) << "length " << length << ", gain " << gain;
                ASSERT_EQ (bitsOf (actualPeak), bitsOf (expectedPeak)) << "length " << length << ", gain " << gain;
            }
}

// Both channels of a block in one call, from an offset into the buffers: the samples of
// each and the one peak of both as one call per channel gives them, nothing outside the
// stretch touched.
TEST (SteadyGainStages, BothChannelsInOneCallMatchOneCallEach)
{
    // Each buffer holds three samples before the stretch and two after it. They are compared with
    // the rest, so a write outside the stretch shows up.
    constexpr int offset = 3;

    for (const bool specials : { false, true })
        for (int length = 0; length <= 41; ++length)
        {
            // The flag is inverted for the second channel, so in both passes one channel is made
            // with special values and the other with ordinary audio.
            std::array<std::vector<float>, 2> expected { makeSamples (length + offset + 2, 200u + (unsigned) length, specials),
                                                         makeSamples (length + offset + 2, 300u + (unsigned) length, ! specials) };
            auto actual = expected;
            float* channels[2] = { actual[0].data(), actual[1].data() };

            {
                float expectedPeak = 0.0f, actualPeak = 0.0f;

                for (auto& channel : expected)
                    SteadyGainStages::scaleInput (channel.data() + offset, length, 1.9952623f, expectedPeak);

                SteadyGainStages::scaleInput (channels, 2, offset, length, 1.9952623f, actualPeak);

                for (size_t c = 0; c < 2; ++c)
                    ASSERT_EQ (bitsOf (actual[c]), bitsOf (expected[c])) << "input, length " << length << ", channel " << c;

                ASSERT_EQ (bitsOf (actualPeak), bitsOf (expectedPeak)) << "input, length " << length;
            }

            // The buffers are not refilled between the four combinations: each works on what the
            // one before left, and the assertions keep both sides identical up to that point.
            for (const bool guard : { false, true })
                for (const bool compensate : { false, true })
                {
                    const SteadyGainStages::Output stage { 0.8413951f, guard, limit, compensate, 0.8413951f * 1.9952623f, 0.70794576f };
                    float expectedPeak = 0.0f, actualPeak = 0.0f;
                    ZeroGuardActivity expectedGuard, actualGuard;

                    for (auto& channel : expected)
                        SteadyGainStages::finishOutput (channel.data() + offset, length, stage, expectedPeak, expectedGuard);

                    SteadyGainStages::finishOutput (channels, 2, offset, length, stage, actualPeak, actualGuard);

                    for (size_t c = 0; c < 2; ++c)
                        ASSERT_EQ (bitsOf (actual[c]), bitsOf (expected[c])) << "output, length " << length << ", channel " << c;

                    ASSERT_EQ (bitsOf (actualPeak), bitsOf (expectedPeak)) << "output, length " << length;
                    ASSERT_EQ (actualGuard.heldSamples, expectedGuard.heldSamples) << "length " << length << ", guard " << guard;
                    ASSERT_EQ (bitsOf (actualGuard.largestHeld), bitsOf (expectedGuard.largestHeld)) << "length " << length;
                }
        }
}

TEST (SteadyGainStages, OutputStageMatchesTheSampleLoop)
{
    for (const bool specials : { false, true })
        for (const bool guard : { false, true })
            for (const bool compensate : { false, true })
                for (int length = 0; length <= 41; ++length)
                {
                    const SteadyGainStages::Output stage { 0.8413951f, guard, limit, compensate, 0.8413951f * 1.9952623f, 0.70794576f };
                    auto expected = makeSamples (length, 100u + (unsigned) length, specials);
                    auto actual = expected;
                    float expectedPeak = 0.0f, actualPeak = 0.0f;
                    // Starting from 3 held samples and 1.5 shows that the stage adds to earlier
                    // activity. Trimmed ordinary samples stay below 1.27, so of the values used
                    // here only an infinity can raise the 1.5.
                    ZeroGuardActivity expectedGuard { 3, 1.5f }, actualGuard { 3, 1.5f };

                    outputLoop (expected, stage, expectedPeak, expectedGuard);
                    SteadyGainStages::finishOutput (actual.data(), length, stage, actualPeak, actualGuard);

                    ASSERT_EQ (bitsOf (actual), bitsOf (expected)) << "length " << length << ", guard " << guard << ", compensation " << compensate;
                    ASSERT_EQ (bitsOf (actualPeak), bitsOf (expectedPeak)) << "length " << length;
                    ASSERT_EQ (actualGuard.heldSamples, expectedGuard.heldSamples) << "length " << length << ", guard " << guard;
                    ASSERT_EQ (actualGuard.largestHeld, expectedGuard.largestHeld) << "length " << length << ", guard " << guard;
                }
}

TEST (SteadyGainStages, PositiveZeroMeansEveryBitClear)
{
    EXPECT_TRUE (SteadyGainStages::isPositiveZero (nullptr, 0));

    // Lengths around the check's groups of 64, 32 and 4, and one bit set at every position.
    for (const int length : { 1, 3, 4, 5, 31, 32, 33, 37, 63, 64, 65, 100, 127, 128, 129, 513 })
    {
        std::vector<float> xs ((size_t) length, 0.0f);
        EXPECT_TRUE (SteadyGainStages::isPositiveZero (xs.data(), length)) << length;

        for (const float odd : { -0.0f, std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::quiet_NaN() })
            for (size_t position = 0; position < xs.size(); ++position)
            {
                // Comparing values with 0.0f would let -0.0 through, so the check has to look at
                // the bits. Each copy differs from zero at one position only.
                auto ys = xs;
                ys[position] = odd;
                ASSERT_FALSE (SteadyGainStages::isPositiveZero (ys.data(), length)) << length << ", " << position;
                // Stopping just before the odd sample must give true again, so the length is an
                // exact bound. Position 0 repeats the empty case.
                ASSERT_TRUE (SteadyGainStages::isPositiveZero (ys.data(), (int) position)) << length << ", " << position;
            }
    }
}
