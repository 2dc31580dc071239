#include "MeterRig.h"
#include "../UiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace halvorn;

namespace
{
constexpr int historySize = 450;
constexpr float amplitude = 4.0f; // +12.04 dB in
const float amplitudeDb = 20.0f * std::log10 (amplitude);

// The i-th oldest point of a history.
float oldest (const std::vector<float>& history, int writeIndex, int i)
{
    return history[(size_t) ((writeIndex + i) % historySize)];
}

float newest (const std::vector<float>& history, int writeIndex, int i)
{
    return oldest (history, writeIndex, historySize - 1 - i);
}
}

TEST (MeterScroll, StoresPeaksInDecibelsAndSilenceAsTheFloor)
{
    MeterRig rig;
    rig.processBlocks (10, amplitude);
    rig.processBlocks (10, 0.0f);
    rig.frame();

    ASSERT_EQ (rig.meter.getWriteIndex(), 40);

    for (int i = 0; i < 20; ++i)
        EXPECT_NEAR (rig.meter.getInputHistory()[(size_t) i], amplitudeDb, 0.01f) << i;

    // Silence, and every slot never written, sit exactly on the -100 dB floor.
    for (int i = 20; i < historySize; ++i)
        EXPECT_EQ (rig.meter.getInputHistory()[(size_t) i], -100.0f) << i;

    for (int i = 40; i < historySize; ++i)
        EXPECT_EQ (rig.meter.getOutputHistory()[(size_t) i], -100.0f) << i;
}

TEST (MeterScroll, FirstUpdateTakesStalePointsWithoutJumping)
{
    // Points left waiting while no editor was open.
    MeterRig rig;
    rig.processBlocks (50, amplitude);
    rig.advanceClock (0.5);
    rig.frame();

    EXPECT_EQ (rig.meter.getWriteIndex(), 100);
    EXPECT_EQ (rig.meter.getScrollOffset(), 5.0f);
    EXPECT_NEAR (rig.meter.getInputHistory()[99], amplitudeDb, 0.01f);

    // From the second frame on, each new point pushes the trace right by one.
    rig.processBlocks (5, amplitude);
    rig.frame();

    EXPECT_EQ (rig.meter.getWriteIndex(), 110);
    EXPECT_EQ (rig.meter.getScrollOffset(), 15.0f);
}

TEST (MeterScroll, ScrollOffsetIsHeldBetweenMinus450And50)
{
    MeterRig rig;
    rig.frame();

    // A full FIFO (127 points; the 128th finds no room) in a frame of no time.
    rig.processBlocks (64, amplitude);
    rig.frame();

    EXPECT_EQ (rig.meter.getWriteIndex(), 127);
    EXPECT_EQ (rig.meter.getScrollOffset(), 50.0f);

    // Ten seconds without a frame would be 861 points of silence; one history's worth
    // replaces every point exactly once and leaves the write position where it was.
    rig.advanceClock (10.0);
    rig.frame();

    EXPECT_EQ (rig.meter.getWriteIndex(), 127);

    for (int i = 0; i < historySize; ++i)
        ASSERT_EQ (rig.meter.getInputHistory()[(size_t) i], -100.0f) << i;

    EXPECT_NEAR (rig.meter.getScrollOffset(), 5.0f - 5.0f * std::exp (-6.0f), 1.0e-4f);
}

TEST (MeterScroll, WithoutAudioTheTraceScrollsOnInSilenceAndSinksOutOfSight)
{
    MeterRig rig;
    auto previousOffset = rig.playFor (6.0, 60.0, amplitude).back().scrollOffset;

    const auto frames = rig.idleFor (2.0, 60.0);
    const auto pointsPerFrame = 1.0 / (60.0 * rig.secondsPerPoint());
    auto written = 0;

    // The drawn trace moves by the points written minus the change of offset. Silent
    // points keep it going at the point rate, less the pull of the relaxation toward an
    // offset of 5 while the filler holds the offset near 0: about 3 %.
    for (size_t k = 0; k < frames.size(); ++k)
    {
        const auto& f = frames[k];
        EXPECT_NEAR (f.pointsWritten - (f.scrollOffset - previousOffset), pointsPerFrame, 0.04 * pointsPerFrame) << "frame " << k;
        EXPECT_GE (f.scrollOffset, 0.0f);

        previousOffset = f.scrollOffset;
        written += f.pointsWritten;
    }

    const auto& history = rig.meter.getInputHistory();
    const auto writeIndex = rig.meter.getWriteIndex();

    for (int i = 0; i < written; ++i)
        ASSERT_EQ (newest (history, writeIndex, i), -100.0f) << i;

    EXPECT_NEAR (newest (history, writeIndex, written), amplitudeDb, 0.01f);

    // Once silence has replaced every point, nothing of the trace is left to see.
    rig.idleFor (4.0, 60.0);

    MeterRig neverPlayed;
    EXPECT_TRUE (uitest::samePixels (rig.paint (400, 240), neverPlayed.paint (400, 240)));
}

namespace
{
struct StreamCase
{
    int blockSize; // 512 samples make one point
    double framesPerSecond;
    float maxSwing; // how far the offset may stray from 5 with these bursts
};

std::string nameOf (const ::testing::TestParamInfo<StreamCase>& info)
{
    return "Blocks" + std::to_string (info.param.blockSize) + "_Fps" + std::to_string (juce::roundToInt (info.param.framesPerSecond));
}

class MeterStreams : public ::testing::TestWithParam<StreamCase>
{};
}

TEST_P (MeterStreams, ScrollAtThePointRateWhateverTheBursts)
{
    const auto& c = GetParam();

    MeterRig rig (c.blockSize);
    auto previousOffset = rig.playFor (3.0, c.framesPerSecond, amplitude).back().scrollOffset;
    const auto frames = rig.playFor (3.0, c.framesPerSecond, amplitude);

    // A point written k points ago is drawn at k - scrollOffset points from the newest
    // slot, so every drawn point moves left by the points written minus the change of offset.
    const auto pointsPerFrame = 1.0 / (c.framesPerSecond * rig.secondsPerPoint());
    auto offsetSum = 0.0;

    for (size_t k = 0; k < frames.size(); ++k)
    {
        const auto& f = frames[k];
        const auto drawnStep = f.pointsWritten - (f.scrollOffset - previousOffset);
        ASSERT_NEAR (drawnStep, pointsPerFrame, 0.05) << "frame " << k;
        ASSERT_NEAR (f.scrollOffset, 5.0f, c.maxSwing) << "frame " << k;

        previousOffset = f.scrollOffset;
        offsetSum += f.scrollOffset;
    }

    EXPECT_NEAR (offsetSum / (double) frames.size(), 5.0, 0.25);

    // No silent filler was slipped in: every slot holds a real point.
    for (const auto level : rig.meter.getInputHistory())
        ASSERT_NEAR (level, amplitudeDb, 0.01f);
}

INSTANTIATE_TEST_SUITE_P (Bursts, MeterStreams, ::testing::Values (StreamCase { 512, 44100.0 / 512.0, 0.001f },                       // one point every frame
                                                                   StreamCase { 512, 60.0, 1.5f },                                    // one or two points a frame
                                                                   StreamCase { 1024, 60.0, 2.0f },                                   // two points every other frame or so
                                                                   StreamCase { 2048, 60.0, 3.0f }, StreamCase { 512, 144.0, 1.0f }), // a point every other frame
                          nameOf);

namespace
{
struct LargeBlockCase
{
    int blockSize;
    double sampleRate;
};

std::string nameOfLargeBlock (const ::testing::TestParamInfo<LargeBlockCase>& info)
{
    return "Blocks" + std::to_string (info.param.blockSize) + "_" + std::to_string (juce::roundToInt (info.param.sampleRate)) + "Hz";
}

class MeterLargeBlocks : public ::testing::TestWithParam<LargeBlockCase>
{};

// Columns of the painted meter at mid-height with no fill: a silent point dropped
// into a full-scale trace shows as one.
std::vector<int> unfilledColumns (const juce::Image& image)
{
    std::vector<int> columns;

    for (int x = 0; x < image.getWidth(); ++x)
        if (image.getPixelAt (x, image.getHeight() / 2).getBrightness() < 0.4f)
            columns.push_back (x);

    return columns;
}
}

// A mastering engineer's host hands over a block of up to 16384 samples at once: up to
// 32 points in one burst, then nothing for a third of a second. The trace still moves at
// the point rate, keeps its newest points right of the view and never takes a silent
// filler while the audio flows; once the audio stops, silence scrolls in as it does after
// small blocks.
TEST_P (MeterLargeBlocks, TraceStaysWholeAndScrollsAtThePointRate)
{
    const auto& c = GetParam();
    constexpr double framesPerSecond = 60.0;

    MeterRig rig (c.blockSize, c.sampleRate);
    auto previousOffset = rig.playFor (3.0, framesPerSecond, amplitude).back().scrollOffset;
    const auto frames = rig.playFor (3.0, framesPerSecond, amplitude);
    const auto pointsPerFrame = 1.0 / (framesPerSecond * rig.secondsPerPoint());

    for (size_t k = 0; k < frames.size(); ++k)
    {
        const auto& f = frames[k];
        ASSERT_NEAR (f.pointsWritten - (f.scrollOffset - previousOffset), pointsPerFrame, 0.05) << "frame " << k;

        // At an offset of 0 the newest point is drawn at the right edge; below it the
        // trace would end inside the view.
        ASSERT_GE (f.scrollOffset, 0.0f) << "frame " << k;
        ASSERT_LE (f.scrollOffset, 50.0f) << "frame " << k;
        previousOffset = f.scrollOffset;
    }

    for (const auto level : rig.meter.getInputHistory())
        ASSERT_NEAR (level, amplitudeDb, 0.01f);

    // The same, painted, on each frame of one burst's cycle.
    const auto framesPerBlock = static_cast<int> (std::ceil (c.blockSize / c.sampleRate * framesPerSecond));

    for (int k = 0; k < framesPerBlock; ++k)
    {
        rig.playFor (1.0 / framesPerSecond, framesPerSecond, amplitude);
        const auto image = rig.paint (450, 450);
        const auto columns = unfilledColumns (image);

        if (! columns.empty())
        {
            saveImage (image, "LargeBlocks_" + juce::String (c.blockSize) + "_" + juce::String (juce::roundToInt (c.sampleRate)));
            FAIL() << columns.size() << " columns without fill, the first at x " << columns.front() << ", frame " << k;
        }
    }

    rig.idleFor (6.0, framesPerSecond);

    MeterRig neverPlayed;
    EXPECT_TRUE (uitest::samePixels (rig.paint (400, 240), neverPlayed.paint (400, 240)));
}

INSTANTIATE_TEST_SUITE_P (HostBuffers, MeterLargeBlocks, ::testing::Values (LargeBlockCase { 4096, 44100.0 },    //  8 points a block
                                                                            LargeBlockCase { 8192, 44100.0 },    // 16
                                                                            LargeBlockCase { 16384, 44100.0 },   // 32: the most a block may carry
                                                                            LargeBlockCase { 8192, 192000.0 },   //  3.7 (2229 samples a point)
                                                                            LargeBlockCase { 16384, 192000.0 },  //  7.4
                                                                            LargeBlockCase { 32768, 192000.0 },  // 14.7
                                                                            LargeBlockCase { 65536, 192000.0 }), // 29.4
                          nameOfLargeBlock);
