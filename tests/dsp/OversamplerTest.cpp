/*
 * Checks the oversampling chain by its own behaviour: frequency response, settling, block handling
 * and restart. The typed tests run for both oversamplers, which therefore have to keep one
 * contract. A signal goes up into the large 8x buffer, may be clipped there, and comes back down
 * with the same length; before prepare() the calls do nothing. The filter memories carry over from
 * block to block, which the tests of splitting, empty blocks and reset rely on.
 */
#include "dsp/ClipCurve.h"
#include "dsp/Oversampler.h"
#include "support/ReferenceOversampler.h"
#include "BitsAndMemories.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace halvorn;

namespace
{
std::vector<float> noise (size_t length, float amplitude, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> distribution (-amplitude, amplitude);
    std::vector<float> xs (length);

    for (auto& x : xs)
        x = distribution (generator);

    return xs;
}

// Runs a signal through the chain in blocks of blockSize, clipping the 8x signal
// with the given settings, or leaving it untouched when there are none.
template <typename OversamplerType>
std::vector<float> runChain (OversamplerType& os, std::vector<float> signal, int blockSize, const ClipSettings* settings = nullptr)
{
    // blockSize must be positive, or the loop would not advance, and no larger than the prepared
    // size, or the clamped end of each block would be passed over unprocessed.
    for (size_t start = 0; start < signal.size(); start += (size_t) blockSize)
    {
        const int n = (int) std::min ((size_t) blockSize, signal.size() - start);
        os.upsample (signal.data() + start, n);

        if (settings != nullptr)
            clipBlock (os.getLargeBuffer(), OversamplerType::factor * n, *settings);

        os.downsample (signal.data() + start, n);
    }

    return signal;
}

// Runs as one block without clipping, which would make the chain nonlinear. The response is cut
// off at length, so that has to leave room for the tail to die away.
template <typename OversamplerType>
std::vector<float> impulseResponse (int length)
{
    OversamplerType os;
    os.prepare (length);
    std::vector<float> impulse ((size_t) length, 0.0f);
    impulse[0] = 1.0f;
    return runChain (os, impulse, length);
}

struct FrequencyPoint
{
    double gainDb, groupDelay;
};

// Gain and group delay of an impulse response at a frequency in cycles per sample;
// the group delay is Re (DFT (n h[n]) / DFT (h)).
FrequencyPoint analyse (const std::vector<float>& h, double frequency)
{
    const double w = 2.0 * 3.14159265358979323846 * frequency;
    std::complex<double> sum, weightedSum;

    // Sums the transform directly, so the frequency need not be a multiple of 1 / h.size(). For a
    // pure delay, h[5] = 1 and zeros elsewhere, weightedSum is 5 * sum: the gain comes out as 0 dB
    // and the delay as 5 samples.
    for (size_t n = 0; n < h.size(); ++n)
    {
        const auto term = (double) h[n] * std::polar (1.0, -w * (double) n);
        sum += term;
        weightedSum += (double) n * term;
    }

    return { 20.0 * std::log10 (std::abs (sum)), (weightedSum / sum).real() };
}
}

// Every behaviour holds for the fast oversampler and for the plain one it is checked against.
template <typename OversamplerType>
class OversamplerTest : public ::testing::Test
{
};

using Implementations = ::testing::Types<Oversampler, ReferenceOversampler>;
TYPED_TEST_SUITE (OversamplerTest, Implementations);

TYPED_TEST (OversamplerTest, ImpulseResponseAtHostRate)
{
    const auto h = impulseResponse<TypeParam> (4096);
    // Rounded to five decimals, so the tolerance is half a unit of the last one: 0.57079 admits
    // 0.570785 to 0.570795.
    const double expected[] = { 0.0, 0.00002, 0.00107, 0.01964, 0.14575, 0.47316, 0.57079, -0.08603, -0.31379, 0.28106 };

    for (size_t i = 0; i < std::size (expected); ++i)
        EXPECT_NEAR (h[i], expected[i], 0.5e-5) << "sample " << i;

    EXPECT_EQ (std::max_element (h.begin(), h.end()) - h.begin(), 6);

    // The sum of an impulse response is the gain at frequency 0.
    double sum = 0.0;

    for (float x : h)
        sum += x;

    EXPECT_NEAR (sum, 1.0, 1e-5);
}

TYPED_TEST (OversamplerTest, PassBandAndGroupDelay)
{
    const auto h = impulseResponse<TypeParam> (4096);

    // Half the host rate is 0.5 here. A deviation of 1e-4 dB is about 12 parts in a million; the
    // two points after the loop pin the start of the roll-off.
    for (double f = 0.0; f <= 0.46; f += 0.005)
        EXPECT_NEAR (analyse (h, f).gainDb, 0.0, 1e-4) << "frequency " << f;

    EXPECT_NEAR (analyse (h, 0.48).gainDb, -0.044, 0.002);
    EXPECT_NEAR (analyse (h, 0.49).gainDb, -0.8, 0.05);

    struct Case
    {
        double frequency, delay, tolerance;
    };

    // The delay grows with frequency, from about 5 samples to nearly 12, so no single latency
    // figure fits the whole band.
    for (const auto& c : { Case { 0.001, 4.95, 0.01 }, Case { 0.1, 5.14, 0.01 }, Case { 0.2, 5.81, 0.01 }, Case { 0.4, 11.7, 0.1 } })
        EXPECT_NEAR (analyse (h, c.frequency).groupDelay, c.delay, c.tolerance) << "frequency " << c.frequency;
}

TYPED_TEST (OversamplerTest, SilenceGivesSilence)
{
    TypeParam os;
    os.prepare (256);
    const auto out = runChain (os, std::vector<float> (1024, 0.0f), 256);

    for (float x : out)
        ASSERT_EQ (bitsOf (x), 0u);

    for (float m : memoriesOf (os))
        ASSERT_EQ (bitsOf (m), 0u);
}

TYPED_TEST (OversamplerTest, DirectCurrentSettlesToOne)
{
    // Single precision settles into a small limit cycle around 1.0 rather than onto it.
    TypeParam os;
    os.prepare (512);
    std::vector<float> ones (512, 1.0f), out (512);

    for (int block = 0; block < 8; ++block)
    {
        os.upsample (ones.data(), 512);

        if (block == 7)
        {
            // By here 3984 samples have gone in, seven blocks and 400 more. Eight float steps
            // above 1.0 come to about 9.5e-7.
            for (int i = 8 * 400; i < 8 * 512; ++i)
                ASSERT_LE (ulpDistance (os.getLargeBuffer()[i], 1.0f), 8) << "8x sample " << i << ": " << os.getLargeBuffer()[i];
        }

        os.downsample (out.data(), 512);
    }

    for (int i = 400; i < 512; ++i)
        ASSERT_LE (ulpDistance (out[(size_t) i], 1.0f), 8) << "sample " << i << ": " << out[(size_t) i];
}

TYPED_TEST (OversamplerTest, BlockSplitDoesNotChangeTheOutput)
{
    const auto settings = makeClipSettings (3.34f, 0.0f, 10.0f);
    const auto input = noise (1000, 3.0f, 7);

    TypeParam whole;
    whole.prepare (1000);
    const auto expected = runChain (whole, input, 1000, &settings);

    // Two blocks of N against one of 2N, and ragged chunks no longer than the prepared size.
    for (int blockSize : { 500, 1, 7, 64, 333 })
    {
        // Prepared for exactly blockSize, so full blocks use all the prepared room. 333 ends with
        // a block of one sample, 7 with one of six.
        TypeParam split;
        split.prepare (blockSize);
        EXPECT_EQ (bitsOf (runChain (split, input, blockSize, &settings)), bitsOf (expected)) << "blocks of " << blockSize;
        EXPECT_EQ (bitsOf (memoriesOf (split)), bitsOf (memoriesOf (whole))) << "blocks of " << blockSize;
    }
}

TYPED_TEST (OversamplerTest, EmptyBlocksChangeNothing)
{
    TypeParam os;
    os.prepare (64);
    // Leaves sound in the memories; on a fresh object the comparison below would also pass if an
    // empty call cleared them.
    runChain (os, noise (100, 1.0f, 3), 64);
    const auto before = memoriesOf (os);

    float sentinel[4] = { 7.0f, 7.0f, 7.0f, 7.0f };

    // The smallest int overflows when negated or multiplied by 8, so a count has to be rejected
    // before such arithmetic.
    for (int n : { 0, -1, std::numeric_limits<int>::min() })
    {
        os.upsample (sentinel, n);
        os.downsample (sentinel, n);
    }

    EXPECT_EQ (bitsOf (memoriesOf (os)), bitsOf (before));

    for (float x : sentinel)
        EXPECT_EQ (x, 7.0f);
}

TYPED_TEST (OversamplerTest, UnpreparedDoesNothing)
{
    TypeParam os;
    EXPECT_EQ (os.getMaxBlockSize(), 0);

    std::vector<float> block (32, 0.5f);
    os.upsample (block.data(), 32);
    os.downsample (block.data(), 32);

    for (float x : block)
        EXPECT_EQ (x, 0.5f);

    for (float m : memoriesOf (os))
        EXPECT_EQ (bitsOf (m), 0u);
}

TYPED_TEST (OversamplerTest, OversizedBlockIsClampedToThePreparedSize)
{
    const auto input = noise (40, 1.0f, 11);
    const auto settings = makeClipSettings (6.0f, 0.0f, 0.0f);

    TypeParam reference;
    reference.prepare (16);
    const auto expected = runChain (reference, std::vector<float> (input.begin(), input.begin() + 16), 16, &settings);

    // Only the first 16 samples are processed; the rest of the caller's block stays as it was.
    TypeParam os;
    os.prepare (16);
    auto block = input;
    os.upsample (block.data(), 40);
    // Clips 8 * 16 = 128 samples, all that the large buffer holds; 8 * 40 would run past its end.
    clipBlock (os.getLargeBuffer(), 8 * os.getMaxBlockSize(), settings);
    os.downsample (block.data(), 40);

    EXPECT_EQ (os.getMaxBlockSize(), 16);
    // 4 and 8 samples for each prepared host sample: the oversized calls must not have grown
    // either buffer.
    EXPECT_EQ (os.smallBuffer.size(), 64u);
    EXPECT_EQ (os.largeBuffer.size(), 128u);
    EXPECT_EQ (bitsOf (std::vector<float> (block.begin(), block.begin() + 16)), bitsOf (expected));
    EXPECT_EQ (bitsOf (std::vector<float> (block.begin() + 16, block.end())), bitsOf (std::vector<float> (input.begin() + 16, input.end())));
    EXPECT_EQ (bitsOf (memoriesOf (os)), bitsOf (memoriesOf (reference)));
}

TYPED_TEST (OversamplerTest, PrepareAndResetReturnToSilence)
{
    const auto probe = noise (64, 1.0f, 5);
    TypeParam fresh;
    fresh.prepare (64);
    const auto expected = runChain (fresh, probe, 64);

    auto poison = noise (64, 1.0f, 9);
    poison[10] = std::numeric_limits<float>::quiet_NaN();
    poison[20] = std::numeric_limits<float>::infinity();

    TypeParam resetOne, preparedAgain;
    resetOne.prepare (64);
    preparedAgain.prepare (32);

    // Each runs at its own prepared size, 64 or 32, and in both the NaN and the infinity fall into
    // the first block.
    for (auto* os : { &resetOne, &preparedAgain })
        runChain (*os, poison, os->getMaxBlockSize());

    resetOne.reset();
    // Has to grow the object from 32 to 64 as well as clear its memories, since the probe then
    // runs in blocks of 64.
    preparedAgain.prepare (64);

    for (auto* os : { &resetOne, &preparedAgain })
    {
        for (float m : memoriesOf (*os))
            ASSERT_EQ (bitsOf (m), 0u);

        EXPECT_EQ (bitsOf (runChain (*os, probe, 64)), bitsOf (expected));
    }
}
