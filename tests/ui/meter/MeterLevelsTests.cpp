/*
 * Checks the levels in dB that the meter derives from a clip curve, and the text made from them.
 * Tabled curves pin the knee, half-slope and clip levels; another test feeds levels just beside
 * the clip level back through clipSample, so the meter and the curve it describes can't drift
 * apart. The text tests cover rounding to one decimal and the meter's value text, with a MeterRig
 * playing sound and then silence.
 */
#include "MeterRig.h"

#include "dsp/ClipCurve.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace halvorn;

namespace
{
// One curve and the levels expected of it, in dB. Half may lie above clip: size 12 with crop 50
// clips at 0.89 dB, below its half-slope level of 3.73 dB.
struct CurveCase
{
    float sizeDb;
    float shapeParameter;
    float cropPercent;
    float knee;
    float half;
    float clip;
    // Applies to half and clip; the knee is held to 1e-5 whatever stands here.
    float tolerance;
};

std::string nameOf (const ::testing::TestParamInfo<CurveCase>& info)
{
    // GoogleTest needs a unique name per case, so no two cases may share all three curve
    // parameters.
    return curveCaseName (info.param.sizeDb, info.param.shapeParameter, info.param.cropPercent);
}

class MarkerLevels : public ::testing::TestWithParam<CurveCase>
{};
}

TEST_P (MarkerLevels, FollowTheClipCurve)
{
    const auto& c = GetParam();
    const auto levels = computeMeterLevels (c.sizeDb, c.shapeParameter, c.cropPercent);

    EXPECT_NEAR (levels.knee, c.knee, 1.0e-5f);
    EXPECT_NEAR (levels.half, c.half, c.tolerance);
    EXPECT_NEAR (levels.clip, c.clip, c.tolerance);
    EXPECT_FLOAT_EQ (levels.half, levels.slopes[0]);
}

INSTANTIATE_TEST_SUITE_P (Curves, MarkerLevels, ::testing::Values (
                                                    // Exponential approach: the bisection climbs every step and stops 15/4096 dB short of 15.
                                                    CurveCase { 6.0f, 0.0f, 0.0f, -6.0f, -1.4426f, 15.0f - 15.0f / 4096.0f, 1.0e-3f }, CurveCase { 6.0f, -0.5f, 0.0f, -6.0f, 0.0f, 3.51f, 5.0e-3f }, CurveCase { 12.0f, 0.0f, 50.0f, -6.0f, 3.73f, 0.89f, 5.0e-3f },
                                                    // A hard clip at full scale, however it is reached.
                                                    CurveCase { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -15.0f / 4096.0f, 1.0e-5f }, CurveCase { 6.0f, -1.0f, 0.0f, -6.0f, 0.0f, -15.0f / 4096.0f, 1.0e-5f }, CurveCase { 6.0f, 0.3f, 100.0f, 0.0f, 3.947f, 0.0f, 4.0e-3f }),
                          nameOf);

TEST (MeterLevels, ClipLevelIsTheLastLevelBelowFullScale)
{
    for (const auto& [sizeDb, shapeParameter, cropPercent] : { std::tuple { 6.0f, -0.5f, 0.0f },
                                                               std::tuple { 12.0f, 0.0f, 50.0f },
                                                               std::tuple { 3.34f, -0.2f, 10.0f } })
    {
        SCOPED_TRACE (testing::Message() << sizeDb << " " << shapeParameter << " " << cropPercent);

        const auto settings = makeClipSettings (sizeDb, shapeParameter, cropPercent);
        const auto clip = computeMeterLevels (sizeDb, shapeParameter, cropPercent).clip;
        // Two bisection steps, about 0.0073 dB, so that the search's own error of one step can't
        // put a probe on the wrong side of the clip level.
        const auto resolution = 2.0f * 15.0f / 4096.0f;

        // The level becomes a linear sample first: 3.51 dB is 10^(3.51 / 20), about 1.5. Just
        // below the clip level the output stays under 1, just above it is exactly 1.
        EXPECT_LT (clipSample (std::pow (10.0f, (clip - resolution) / 20.0f), settings), 1.0f);
        EXPECT_EQ (clipSample (std::pow (10.0f, (clip + resolution) / 20.0f), settings), 1.0f);
    }
}

TEST (MeterLevels, SlopeRowsOfTheDefaultSoftCurveAllLieOnTheScale)
{
    const auto levels = computeMeterLevels (6.0f, 0.0f, 0.0f);

    EXPECT_LT (levels.knee, levels.slopes[0]);

    // The levels must rise strictly, here about -1.44, 0.84, 4.35 and 8.94 dB.
    for (size_t i = 1; i < levels.slopes.size(); ++i)
        EXPECT_LT (levels.slopes[i - 1], levels.slopes[i]);

    EXPECT_LT (levels.slopes[3], 12.0f);
    EXPECT_NEAR (levels.slopes[3], 8.938f, 2.0e-3f); // full red from here up
}

TEST (MeterLevelText, PrintsOneDecimalAndNeverNegativeZero)
{
    // -0.0037 is about the -15 / 4096 dB that a hard clip yields; it and -0.049 round to zero and
    // must lose their sign, while -0.06 rounds to -0.1.
    const std::pair<float, const char*> cases[] = {
        { -6.0f, "-6.0" }, { 14.996f, "15.0" }, { 3.51f, "3.5" }, { 0.89f, "0.9" }, { 0.0f, "0.0" }, { -0.0f, "0.0" }, { -0.0037f, "0.0" }, { -0.049f, "0.0" }, { -0.06f, "-0.1" }, { 0.04f, "0.0" }
    };

    for (const auto& [level, text] : cases)
        EXPECT_EQ (meterLevelText (level), juce::String (text)) << level;

    // With no softness both readouts stand at full scale.
    const auto levels = computeMeterLevels (0.0f, 0.0f, 0.0f);
    EXPECT_EQ (meterLevelText (levels.knee), "0.0");
    EXPECT_EQ (meterLevelText (levels.clip), "0.0");
}

// What a screen reader hears as the meter's value: the newest output peak and the clip
// level, "no signal" before any audio and again once the audio has stopped and the trace
// has scrolled on in silence.
TEST (MeterLevelText, TheMetersValueTextReadsTheLatestOutputPeakAndTheClipLevel)
{
    MeterRig rig;
    rig.meter.setSize (450, 450);
    const auto clip = meterLevelText (rig.meter.getLevels().clip);
    EXPECT_EQ (rig.meter.getLevelsText(), "output peak no signal, clip level " + clip + " dB");

    rig.playFor (0.5, 60.0, 0.5f); // -6 dB: below the default knee, so out as it came in
    EXPECT_EQ (rig.meter.getLevelsText(), "output peak -6.0 dBFS, clip level " + clip + " dB");

    rig.setParameter ("size", 12.0f);
    rig.playFor (0.1, 60.0, 0.5f);
    const auto newClip = meterLevelText (rig.meter.getLevels().clip);
    EXPECT_NE (newClip, clip);
    // Only the ending is compared, as the new curve may change the output peak too.
    EXPECT_TRUE (rig.meter.getLevelsText().endsWith (", clip level " + newClip + " dB")) << rig.meter.getLevelsText();

    // Silence clears the peak, but the clip level belongs to the curve and stays.
    rig.idleFor (2.0, 60.0);
    EXPECT_EQ (rig.meter.getLevelsText(), "output peak no signal, clip level " + newClip + " dB");
}
