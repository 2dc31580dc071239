#include "dsp/ClipLevels.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace halvorn;

namespace
{
struct LevelCase
{
    float size, shape, crop;
    float knee, half, clip;
    float tolerance;
};
}

// Each row can be checked by hand. Size 6 dB gives softness s = 1 - 10^(-6/20) = 0.498813
// and, without crop, a ceiling of 1 and a knee at 1 - s = 0.501187 (-6 dB).
TEST (ClipLevels, LevelsOfCurvesThatCanBeWorkedOutByHand)
{
    const LevelCase cases[] = {
        // The exponential: slope 1/2 at (1 - s) + ln 2 * s = 0.846938 (-1.4427 dB); it only
        // approaches full scale, so the search climbs every step and ends 15/4096 dB short of 15.
        { 6.0f, 0.0f, 0.0f, -6.0f, -1.4427f, 15.0f - 15.0f / 4096.0f, 1.0e-3f },
        // Shape -0.5 bends with c = 0.5: slope d^(1 - c) = 1/2 where d = 1/4, at
        // knee + (1 - 1/2) * s / c = 1.0 (0 dB); full scale at knee + s / c = 1.498813 (3.514 dB).
        { 6.0f, -0.5f, 0.0f, -6.0f, 0.0f, 3.514f, 4.0e-3f },
        // Half the knee cropped: a ceiling of 10^(0.5 * 12 / 20) = 1.995 (+6 dB), so every
        // level of the 12 dB curve moves up by 6 dB and the knee sits at -12 + 6 = -6 dB.
        { 12.0f, 0.0f, 50.0f, -6.0f, 3.73f, 0.89f, 5.0e-3f },
        // No softness: a hard clip at full scale, reached at 0 dB and marked just below it.
        { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -15.0f / 4096.0f, 1.0e-5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "size " << c.size << ", shape " << c.shape << ", crop " << c.crop);
        const auto settings = makeClipSettings (c.size, c.shape, c.crop);

        EXPECT_NEAR (kneeLevelDb (c.size, c.crop), c.knee, 1.0e-5f);
        EXPECT_NEAR (slopeLevelDb (0.5f, settings), c.half, c.tolerance);
        EXPECT_NEAR (clipLevelDb (settings), c.clip, c.tolerance);
    }
}

TEST (ClipLevels, InputAtSlopeIsWhereTheCurveHasThatSlope)
{
    constexpr float softness = 0.5f;
    constexpr float h = 1.0e-3f;

    for (float shape : { 0.0f, 0.3f, 0.5f, -0.5f, -1.0f })
    {
        for (float slope : { 0.9f, 0.5f, 0.3f, 0.1f, 0.01f })
        {
            const auto x = inputAtSlope (slope, softness, shape);
            const auto measured = (clipCurve (x + h, softness, shape) - clipCurve (x - h, softness, shape)) / (2.0f * h);

            EXPECT_NEAR (measured, slope, 2.0e-3f) << "shape " << shape << ", slope " << slope;
            EXPECT_GT (x, 1.0f - softness);
        }
    }

    // Outside the curve's slopes: above 1 is the knee, where the identity ends; 0 or less
    // is the ceiling.
    EXPECT_EQ (inputAtSlope (1.5f, softness, 0.3f), 1.0f - softness);
    EXPECT_EQ (inputAtSlope (0.0f, softness, 0.3f), 1.0f);
    EXPECT_EQ (inputAtSlope (-1.0f, softness, 0.0f), 1.0f);
}

// Over the parameter ranges: full scale lies within the search's resolution above the
// clip level, or beyond +15 dB for a curve that only approaches it.
TEST (ClipLevels, FullScaleLiesJustAboveTheClipLevel)
{
    constexpr float resolution = 2.0f * 15.0f / 4096.0f;
    auto gain = [] (float db) { return std::pow (10.0f, db / 20.0f); };

    for (float size : { 0.0f, 0.5f, 3.34f, 6.0f, 12.0f })
    {
        for (float shape : { -1.0f, -0.5f, -0.2f, 0.0f, 0.3f, 1.0f })
        {
            for (float crop : { 0.0f, 10.0f, 50.0f, 100.0f })
            {
                SCOPED_TRACE (testing::Message() << "size " << size << ", shape " << shape << ", crop " << crop);
                const auto settings = makeClipSettings (size, shape, crop);
                const auto clip = clipLevelDb (settings);

                EXPECT_LT (clipSample (gain (clip - resolution), settings), 1.0f);

                if (clip + resolution <= 15.0f)
                    EXPECT_EQ (clipSample (gain (clip + resolution), settings), 1.0f);
                else
                    EXPECT_LT (clipSample (gain (15.0f), settings), 1.0f);
            }
        }
    }
}
