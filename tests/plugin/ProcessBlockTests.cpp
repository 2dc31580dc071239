/*
 * Sends whole blocks through the processor and checks the samples that come back, the level points
 * it publishes for the display, and inner state such as the smoothed gain, the peak counter and
 * the filter memories. Parameters are set first, process() then changes a buffer in place, and
 * drain() takes the published points out of the ring. Filters, gain glide and counters all carry
 * over from one block to the next, so the tests either start a new processor, run silence until it
 * settles, or check that very carry-over. The last part renders a whole file in host blocks and
 * compares spoiled input with unspoiled input sample by sample.
 */
#include "plugin/HalvornAudioProcessor.h"
#include "dsp/ClipCurve.h"
#include "../common/BufferComparison.h"
#include "../common/ParameterValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

using namespace halvorn;

namespace
{
void process (HalvornAudioProcessor& p, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
}

juce::AudioBuffer<float> constant (int channels, int samples, float value)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, samples);
    return buffer;
}

// Channel c is shifted by c radians, so swapped or shared channels would show. The offset counts
// samples already played: passing b * blockSize lets consecutive blocks join without a jump in
// phase.
juce::AudioBuffer<float> sine (int channels, int samples, double frequency, double rate, float amplitude, int offset = 0)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, amplitude * (float) std::sin (2.0 * M_PI * frequency * (i + offset) / rate + c));
    return buffer;
}

// Acts as the ring's reader and empties it. Each scoped read gives its slot back at the end of the
// loop pass, after the point has been copied out.
std::vector<LevelPoint> drain (HalvornAudioProcessor& p)
{
    std::vector<LevelPoint> points;
    while (p.displayFifo.getNumReady() > 0)
    {
        const auto scope = p.displayFifo.read (1);
        points.push_back (p.displayPoints[(size_t) scope.startIndex1]);
    }
    return points;
}

template <typename Stage>
bool memoriesAreZero (const Stage& stage)
{
    for (int entry = 0; entry < Stage::numEntries; ++entry)
        if (stage.getMemory (entry) != 0.0f)
            return false;
    return true;
}

// At rest means that every memory of the three upsampling and three downsampling stages is exactly
// zero, not merely small.
bool atRest (const Oversampler& o)
{
    return memoriesAreZero (o.up1) && memoriesAreZero (o.up2) && memoriesAreZero (o.up3) && memoriesAreZero (o.down1) && memoriesAreZero (o.down2) && memoriesAreZero (o.down3);
}

float peakOf (const juce::AudioBuffer<float>& buffer)
{
    return buffer.getMagnitude (0, buffer.getNumSamples());
}

// Looks at each sample by itself, since a NaN compares false with everything and can drop out of a
// peak search.
bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
                return false;
    return true;
}

// GoogleTest builds a new fixture for each test, so each starts with an empty ring, filters at
// rest and an input gain of 1. Tests that need another rate, block size or layout, or no
// preparation, use plain TEST instead.
struct Prepared : ::testing::Test
{
    HalvornAudioProcessor processor;
    void SetUp() override { processor.prepareToPlay (44100.0, 4096); }
};
}

TEST_F (Prepared, AnEmptyBlockChangesNothing)
{
    // A pending gain change makes the check mean something: the glide moves per sample, so a block
    // with no samples must leave it at 1.
    setPlain (processor, "gain", 12.0f);
    juce::AudioBuffer<float> empty (2, 0);
    process (processor, empty);

    EXPECT_EQ (processor.smoothedInputGain, 1.0f);
    EXPECT_EQ (processor.displayFifo.getNumReady(), 0);
    EXPECT_EQ (processor.inputPeakCounter, 0);
    EXPECT_TRUE (atRest (processor.clipper.getOversampler (0)));
}

TEST_F (Prepared, SilenceGivesSilenceAndZeroPoints)
{
    auto buffer = constant (2, 2048, 0.0f);
    process (processor, buffer);

    EXPECT_EQ (peakOf (buffer), 0.0f);
    const auto points = drain (processor);
    ASSERT_EQ (points.size(), 4u);
    for (const auto& point : points)
    {
        EXPECT_EQ (point.input, 0.0f);
        EXPECT_EQ (point.output, 0.0f);
    }
}

TEST_F (Prepared, PublishesOnePointEvery512SamplesAt44100Hz)
{
    struct Case
    {
        int blockSize;
        int blocks;
        int points;
    };
    // Leftover samples count towards the next block's point: three blocks of 256 are 768 samples
    // and give one point, a fourth makes 1024 and gives two. Six blocks of 100 pass 512 only once.
    const Case cases[] = { { 512, 3, 3 }, { 256, 3, 1 }, { 256, 4, 2 }, { 2048, 1, 4 }, { 100, 6, 1 } };

    for (const auto& c : cases)
    {
        HalvornAudioProcessor p;
        p.prepareToPlay (44100.0, 4096);

        for (int b = 0; b < c.blocks; ++b)
        {
            auto buffer = sine (2, c.blockSize, 440.0, 44100.0, 0.25f, b * c.blockSize);
            process (p, buffer);
        }

        const auto points = drain (p);
        EXPECT_EQ ((int) points.size(), c.points) << c.blockSize << " x " << c.blocks;

        for (const auto& point : points)
        {
            // A 440 Hz cycle lasts about 100 samples, so each 512-sample point spans five of them
            // and its peak comes close to the full amplitude.
            EXPECT_NEAR (point.input, 0.25f, 0.01f);
            EXPECT_GT (point.output, 0.2f);
        }
    }
}

TEST (ProcessBlock, CapsTheInputPointsOfOneBlockAt32)
{
    HalvornAudioProcessor processor;
    processor.prepareToPlay (8000.0, 4096);
    // The spacing keeps its duration across rates: 512 * 8000 / 44100 = 92.9, rounded to 93.
    ASSERT_EQ (processor.samplesPerPoint, 93);

    auto first = constant (2, 4096, 0.5f);
    process (processor, first);

    const auto points = drain (processor);
    // 4096 / 93 gives 44 whole points with 4 samples left over. The number of points follows the
    // output side, which has no such cap.
    ASSERT_EQ (points.size(), 44u);

    for (size_t i = 0; i < points.size(); ++i)
    {
        // Past the 32nd point the input side has nothing to offer, so those points carry 0 as
        // input while their output level is still real.
        EXPECT_EQ (points[i].input, i < 32 ? 0.5f : 0.0f) << "point " << i + 1;
        EXPECT_GT (points[i].output, 0.0f) << "point " << i + 1;
    }

    // The input peak and counter carried over: the next block's first sample completes an
    // input point at once, and that point's value is still the 0.5 of the first block.
    EXPECT_EQ (processor.inputPeakCounter, 4096 - 32 * 93);
    auto second = constant (2, 93, 0.0f);
    process (processor, second);
    const auto next = drain (processor);
    ASSERT_EQ (next.size(), 1u);
    EXPECT_EQ (next[0].input, 0.5f);
    // The first sample completed the waiting point and set the counter back to 0; the other 92
    // count towards the next one.
    EXPECT_EQ (processor.inputPeakCounter, 92);
}

TEST_F (Prepared, GlidesTheInputGainWithATenMillisecondOnePole)
{
    setPlain (processor, "gain", 24.0f);
    const auto target = std::pow (10.0f, 24.0f / 20.0f);

    // 441 samples in uneven blocks: the glide carries across block boundaries.
    for (int size : { 100, 41, 300 })
    {
        auto buffer = constant (2, size, 0.0f);
        process (processor, buffer);
    }

    // Repeats the recurrence in float with the same order of operations, because the comparison
    // below is exact; a rearranged formula could differ in the last bits.
    auto expected = 1.0f;
    for (int i = 0; i < 441; ++i)
        expected = expected + (target - expected) * processor.gainSmoothingCoefficient;

    EXPECT_EQ (processor.smoothedInputGain, expected);
    // 441 samples are 10 ms at 44100 Hz, one time constant, after which a one-pole has covered 1 -
    // 1/e = 0.632 of its way.
    EXPECT_NEAR ((processor.smoothedInputGain - 1.0f) / (target - 1.0f), 0.632f, 0.001f);
}

TEST_F (Prepared, CompensationLeavesASignalBelowTheKneeAsTheOversamplerAlone)
{
    setPlain (processor, "gain_compensation", 1.0f);
    setPlain (processor, "trim", -3.0f);
    setPlain (processor, "gain", -9.0f);

    // One second of silence is a hundred time constants, so the gain has arrived at -9 dB before
    // the sine starts. Without it the glide would show up in the comparison.
    auto settle = constant (2, 44100, 0.0f);
    process (processor, settle);

    auto buffer = sine (2, 2048, 997.0, 44100.0, 0.4f);
    auto expected = buffer;
    process (processor, buffer);

    // The same signal through a bare oversampler; the silence before left the
    // processor's filters at rest too.
    for (int c = 0; c < 2; ++c)
    {
        // An oversampler holds the filter memories of one channel, so each channel gets its own.
        Oversampler reference;
        reference.prepare (2048);
        reference.upsample (expected.getWritePointer (c), 2048);
        reference.downsample (expected.getWritePointer (c), 2048);
    }

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 2048; ++i)
            ASSERT_NEAR (buffer.getSample (c, i), expected.getSample (c, i), 2.0e-6f) << c << ", " << i;
}

TEST_F (Prepared, ZeroGuardBoundsTheOutputUnlessCompensationDividesAfterIt)
{
    setPlain (processor, "gain", 24.0f);
    setPlain (processor, "shape", 1.0f);
    setPlain (processor, "size", 0.0f);
    setPlain (processor, "out", -2.0f);
    const auto outGain = std::pow (10.0f, -2.0f / 20.0f);

    auto hot = sine (2, 4096, 3000.0, 44100.0, 1.0f);
    process (processor, hot);
    // The guard's ceiling of 0.99999 applies before the out gain, so the bound scales with it:
    // about 0.794 at -2 dB. The lower bound below shows that the signal really reaches the
    // ceiling.
    EXPECT_LE (peakOf (hot), 0.99999f * outGain);
    EXPECT_GT (peakOf (hot), 0.99f * outGain);

    HalvornAudioProcessor compensated;
    compensated.prepareToPlay (44100.0, 4096);
    setPlain (compensated, "gain_compensation", 1.0f);
    setPlain (compensated, "gain", -12.0f);
    setPlain (compensated, "size", 0.0f);
    // 8192 samples are more than 18 time constants, enough for the gain to reach -12 dB.
    auto settle = constant (2, 8192, 0.0f);
    process (compensated, settle);
    // At -12 dB the 8.0 peak arrives as about 2.0 and is clipped near 1. Dividing by the gain of
    // 0.251 afterwards lifts it to almost 4, well above the guard's ceiling.
    auto loud = sine (2, 4096, 3000.0, 44100.0, 8.0f);
    process (compensated, loud);
    EXPECT_GT (peakOf (loud), 0.99999f);
}

TEST_F (Prepared, WithoutZeroGuardTheFiltersOvershootTheHardClip)
{
    setPlain (processor, "digital_clip", 0.0f);
    setPlain (processor, "size", 0.0f);

    auto buffer = sine (2, 4096, 1000.0, 44100.0, 4.0f);
    process (processor, buffer);

    // The clip runs at the higher rate, and filtering its flat tops back down makes them ripple
    // above 1. The first 1024 samples are left out so that only the steady wave is measured.
    EXPECT_NEAR (buffer.getMagnitude (0, 1024, 3072), 1.09f, 0.01f);
}

TEST (ProcessBlock, MonoUsesOnlyTheFirstOversampler)
{
    HalvornAudioProcessor processor;
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    // The layout is set before prepareToPlay, so the processor is prepared for one channel.
    ASSERT_TRUE (processor.setBusesLayout (mono));
    processor.prepareToPlay (44100.0, 512);

    auto buffer = sine (1, 512, 440.0, 44100.0, 1.5f);
    process (processor, buffer);

    EXPECT_FALSE (atRest (processor.clipper.getOversampler (0)));
    EXPECT_TRUE (atRest (processor.clipper.getOversampler (1)));
    // Zero guard is on by default and the out gain is 0 dB, so the 1.5 peak must end at or below
    // 0.99999.
    EXPECT_LE (peakOf (buffer), 0.99999f);
}

TEST (ProcessBlock, SplitsABlockLongerThanPreparedIntoPiecesThatFit)
{
    HalvornAudioProcessor whole, pieces;
    for (auto* p : { &whole, &pieces })
    {
        p->prepareToPlay (44100.0, 300);
        setPlain (*p, "gain", 9.0f);
    }

    // 1000 samples against a prepared maximum of 300 make pieces of 300, 300, 300 and 100. The
    // second processor gets the same cuts from outside, so the results must be bit-identical,
    // including the glide and the number of points.
    auto input = sine (2, 1000, 220.0, 44100.0, 0.9f);
    auto a = input;
    process (whole, a);

    juce::AudioBuffer<float> b (2, 1000);
    for (int start = 0; start < 1000; start += 300)
    {
        const auto n = std::min (300, 1000 - start);
        juce::AudioBuffer<float> piece (2, n);
        for (int c = 0; c < 2; ++c)
            piece.copyFrom (c, 0, input, c, start, n);
        process (pieces, piece);
        for (int c = 0; c < 2; ++c)
            b.copyFrom (c, start, piece, c, 0, n);
    }

    EXPECT_TRUE (identical (a, b));
    EXPECT_EQ (whole.smoothedInputGain, pieces.smoothedInputGain);
    EXPECT_EQ (drain (whole).size(), drain (pieces).size());
}

TEST (ProcessBlock, PassesAudioThroughUnchangedBeforePrepareToPlay)
{
    HalvornAudioProcessor processor;
    setPlain (processor, "gain", 12.0f);
    auto buffer = sine (2, 512, 440.0, 44100.0, 0.5f);
    const auto input = buffer;
    process (processor, buffer);

    EXPECT_TRUE (identical (buffer, input));
    EXPECT_EQ (processor.displayFifo.getNumReady(), 0);
}

TEST_F (Prepared, ABlockWithNonFiniteInputLeavesAsSilenceAndTheNextOneRecovers)
{
    setPlain (processor, "shape", -0.5f);

    // 3.0e38 is a finite float, but the gain heading for 15.85 takes it past the largest one,
    // about 3.4e38. The processor is reused for all four values, so each round also starts from
    // the previous recovery.
    for (const float poison : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(), 3.0e38f })
    {
        setPlain (processor, "gain", 24.0f);
        auto bad = sine (2, 512, 440.0, 44100.0, 0.5f);
        bad.setSample (1, 100, poison);
        process (processor, bad);
        EXPECT_EQ (bad.getMagnitude (1, 0, 512), 0.0f) << poison;

        auto good = sine (2, 512, 440.0, 44100.0, 0.5f);
        process (processor, good);
        EXPECT_TRUE (allFinite (good)) << poison;
        EXPECT_GT (peakOf (good), 0.5f) << poison;

        // Covers the points of the bad block as well: a non-finite peak must not reach the
        // display.
        for (const auto& point : drain (processor))
        {
            EXPECT_TRUE (std::isfinite (point.input));
            EXPECT_TRUE (std::isfinite (point.output));
        }
    }
}

namespace
{
constexpr int fileLength = 44100;
constexpr int hostBlock = 512;

// A whole file from `start` on, in host blocks, through a fresh processor at its
// default settings (where the input gain stands still at 1).
juce::AudioBuffer<float> renderFile (const juce::AudioBuffer<float>& input, int start = 0)
{
    HalvornAudioProcessor processor;
    processor.prepareToPlay (44100.0, hostBlock);

    // A later start gives a shorter file. Only the samples from there on are copied, so the
    // filters know nothing of what came before.
    const auto length = input.getNumSamples() - start;
    juce::AudioBuffer<float> output (input.getNumChannels(), length);

    for (int c = 0; c < input.getNumChannels(); ++c)
        output.copyFrom (c, 0, input, c, start, length);

    for (int position = 0; position < length; position += hostBlock)
    {
        // This buffer only refers to the output's memory, so processing it writes straight into
        // the result. The last block is shorter: 86 full blocks cover 44032 samples and leave 68.
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), position,
                                        std::min (hostBlock, length - position));
        process (processor, block);
    }

    return output;
}

// Values the filters cannot hold, written into one host block of one channel.
struct BadBlock
{
    const char* name;
    int channel;
    int block;
    // Gets the start of the spoiled block, not of the file, so file sample 1000 in block 1 is
    // index 1000 - 512 = 488.
    void (*spoil) (float* blockStart);
};

const BadBlock badBlocks[] = {
    { "3.4e38 at sample 1000", 0, 1, [] (float* b) { b[1000 - hostBlock] = 3.4e38f; } },
    { "-3.4e38 in the right channel", 1, 1, [] (float* b) { b[488] = -3.4e38f; } },
    { "the largest float", 0, 5, [] (float* b) { b[0] = std::numeric_limits<float>::max(); } },
    // Two blocks in three of such noise overflow the filters, this one among them.
    { "random finite bit patterns", 0, 2, [] (float* b) {
         // A fixed seed gives the same bit patterns on each run, so the overflow described above
         // is repeatable.
         std::mt19937 random (3);

         for (int i = 0; i < hostBlock; ++i)
         {
             auto bits = static_cast<std::uint32_t> (random());

             // An exponent of all ones means infinity or NaN. Clearing its lowest bit turns 0xff
             // into 0xfe, which keeps the value huge but finite.
             if ((bits & 0x7f800000u) == 0x7f800000u)
                 bits &= ~0x00800000u;

             std::memcpy (b + i, &bits, sizeof (float));
         }
     } },
    { "a NaN in the left channel", 0, 3, [] (float* b) { b[7] = std::numeric_limits<float>::quiet_NaN(); } },
    { "an infinity in the right channel", 1, 2, [] (float* b) { b[511] = std::numeric_limits<float>::infinity(); } },
};
}

// The bad channel's block is silent and its filters start again from rest, so from the
// next block on it plays exactly what a fresh instance plays; the other channel never
// notices.
TEST (ProcessBlock, ABadValueSilencesOnlyItsChannelForOneBlock)
{
    const auto input = sine (2, fileLength, 440.0, 44100.0, 0.9f);
    const auto clean = renderFile (input);

    for (const auto& bad : badBlocks)
    {
        SCOPED_TRACE (bad.name);

        auto spoiledInput = input;
        bad.spoil (spoiledInput.getWritePointer (bad.channel, bad.block * hostBlock));
        const auto output = renderFile (spoiledInput);

        // The first sample after the spoiled block: for block 1 it is 2 * 512 = 1024. A fresh
        // processor starting there on the unspoiled input is the reference for the recovered
        // channel.
        const auto restartAt = (bad.block + 1) * hostBlock;
        const auto restarted = renderFile (input, restartAt);
        const auto* channel = output.getReadPointer (bad.channel);
        const auto other = 1 - bad.channel;

        EXPECT_TRUE (allFinite (output));
        EXPECT_TRUE (sameSamples (output.getReadPointer (other), clean.getReadPointer (other), fileLength));
        // Three stretches of the spoiled channel are checked in turn: identical to the clean
        // render before the block, silent in it, and identical to the fresh start after it.
        EXPECT_TRUE (sameSamples (channel, clean.getReadPointer (bad.channel), bad.block * hostBlock));
        EXPECT_EQ (output.getMagnitude (bad.channel, bad.block * hostBlock, hostBlock), 0.0f);
        EXPECT_TRUE (sameSamples (channel + restartAt, restarted.getReadPointer (bad.channel), fileLength - restartAt));
    }
}

TEST_F (Prepared, AFullRingDropsTheNewestPointsAndKeepsTheRestInOrder)
{
    // Each block of 512 samples makes one point whose input peak grows with the block.
    for (int block = 0; block < 200; ++block)
    {
        auto buffer = constant (2, 512, 0.001f * (float) (block + 1));
        process (processor, buffer);
    }

    // JUCE's AbstractFifo keeps one slot free to tell full from empty, so a capacity of 128 holds
    // 127 points.
    EXPECT_EQ (processor.displayFifo.getNumReady(), 127);
    const auto points = drain (processor);
    ASSERT_EQ (points.size(), 127u);

    for (size_t i = 0; i < points.size(); ++i)
        EXPECT_FLOAT_EQ (points[i].input, 0.001f * (float) (i + 1));

    // Once drained, new points flow again.
    auto buffer = constant (2, 512, 0.5f);
    process (processor, buffer);
    const auto after = drain (processor);
    ASSERT_EQ (after.size(), 1u);
    EXPECT_FLOAT_EQ (after[0].input, 0.5f);
}
