#include "MeterRig.h"

#include <gtest/gtest.h>

#include <map>

using namespace halvorn;

// Every image here is 400 x 240: 10 pixels per dB, so level L sits on row 120 - 10 L.
namespace
{
constexpr int width = 400;
constexpr int height = 240;

// Marker dashes cover x = 0, 1 (mod 4); column 202 is always a gap between them.
constexpr int dashColumn = 200;
constexpr int gapColumn = 202;

constexpr float loud = 8.0f; // +18 dB: the input trace runs above the top edge

int rowOf (float levelDb)
{
    return static_cast<int> (120.0f - 10.0f * levelDb);
}

void setCurve (MeterRig& rig, float sizeDb, float shapeParameter, float cropPercent)
{
    rig.setParameter ("size", sizeDb);
    rig.setParameter ("shape", shapeParameter);
    rig.setParameter ("crop", cropPercent);
}

template <typename Case>
std::string nameOf (const ::testing::TestParamInfo<Case>& info)
{
    return curveCaseName (info.param.sizeDb, info.param.shapeParameter, info.param.cropPercent);
}

// What a dashed marker added to its row, told apart by hue: 'w' white (knee),
// 'g' gold (half slope), 't' tomato (clip), 0 for no dash, '?' for anything else.
char dashOnRow (const juce::Image& image, int row)
{
    const auto dash = image.getPixelAt (dashColumn, row);
    const auto gap = image.getPixelAt (gapColumn, row);
    const auto dr = (int) dash.getRed() - (int) gap.getRed();
    const auto dg = (int) dash.getGreen() - (int) gap.getGreen();
    const auto db = (int) dash.getBlue() - (int) gap.getBlue();

    if (std::max ({ std::abs (dr), std::abs (dg), std::abs (db) }) < 20)
        return 0;

    if (dr > 40 && dg > 40 && db > 40 && std::abs (dr - db) < 25)
        return 'w';

    if (dr > 40 && dg > 40 && db < 0)
        return 'g';

    if (dr > 40 && dr - dg > 40 && db > 0)
        return 't';

    return '?';
}

// How far toward red (0 white, 1 red) the fill over the given background pixel is.
// At alpha 0x80 the renderer adds the fill's premultiplied colour, c / 2 rounded
// down, to half the background, so c is known to within one step of 2.
float fillWeight (juce::Colour filled, juce::Colour background)
{
    const auto fillComponent = [] (juce::uint8 over, juce::uint8 under) {
        return (float) std::min (255, 2 * ((int) over - (int) under / 2) + 1);
    };

    // White is (255, 255, 255) and red (255, 100, 60).
    const auto fromGreen = (255.0f - fillComponent (filled.getGreen(), background.getGreen())) / 155.0f;
    const auto fromBlue = (255.0f - fillComponent (filled.getBlue(), background.getBlue())) / 195.0f;
    return (fromGreen + fromBlue) / 2.0f;
}
}

namespace
{
struct MarkerCase
{
    float sizeDb;
    float shapeParameter;
    float cropPercent;
    std::map<int, char> dashedRows;
};

class MeterMarkers : public ::testing::TestWithParam<MarkerCase>
{};
}

TEST_P (MeterMarkers, DashedLinesStandAtTheKneeHalfSlopeAndClipLevels)
{
    const auto& c = GetParam();

    MeterRig rig;
    setCurve (rig, c.sizeDb, c.shapeParameter, c.cropPercent);
    rig.frame();

    const auto image = rig.paint (width, height);
    saveImage (image, "markers_" + curveCaseName (c.sizeDb, c.shapeParameter, c.cropPercent));

    std::map<int, char> found;

    for (int row = 0; row < height; ++row)
        if (const auto dash = dashOnRow (image, row))
            found[row] = dash;

    EXPECT_EQ (found, c.dashedRows);
}

INSTANTIATE_TEST_SUITE_P (Curves, MeterMarkers, ::testing::Values (
                                                    // Clip level 15.0 dB is above the top edge: no clip marker.
                                                    MarkerCase { 6.0f, 0.0f, 0.0f, { { rowOf (-1.4426f), 'g' }, { rowOf (-6.0f), 'w' } } }, MarkerCase { 6.0f, -0.5f, 0.0f, { { rowOf (3.51f), 't' }, { rowOf (0.0f), 'g' }, { rowOf (-6.0f), 'w' } } },
                                                    // Clip level 0.89 dB lies below the half-slope level 3.73 dB: no gold line.
                                                    MarkerCase { 12.0f, 0.0f, 50.0f, { { rowOf (0.89f), 't' }, { rowOf (-6.0f), 'w' } } },
                                                    // Lines stand on the row their level falls in (knee -3.35 dB at 153.5, half -0.9 dB at 129.0).
                                                    MarkerCase { 3.35f, 0.0f, 0.0f, { { 128, 'g' }, { 153, 'w' } } },
                                                    // Knee and clip share the 0 dB row; the clip marker is drawn last.
                                                    MarkerCase { 0.0f, 0.0f, 0.0f, { { rowOf (0.0f), 't' } } }),
                          nameOf<MarkerCase>);

namespace
{
struct GradientCase
{
    float sizeDb;
    float shapeParameter;
    float cropPercent;
    std::vector<std::pair<float, float>> levelAndWeight;
};

class MeterFill : public ::testing::TestWithParam<GradientCase>
{};
}

TEST_P (MeterFill, TurnsFromWhiteToRedAsTheCurveFlattens)
{
    const auto& c = GetParam();

    MeterRig rig;
    setCurve (rig, c.sizeDb, c.shapeParameter, c.cropPercent);

    // Long enough for loud points to fill every history slot, then long enough for
    // silence to replace them all, leaving the bare background under the same markers.
    rig.playFor (6.0, 60.0, loud);
    const auto filled = rig.paint (width, height);
    rig.idleFor (6.0, 60.0);
    const auto background = rig.paint (width, height);

    saveImage (filled, "fill_" + curveCaseName (c.sizeDb, c.shapeParameter, c.cropPercent));

    for (const auto& [level, weight] : c.levelAndWeight)
    {
        const auto row = rowOf (level);
        // 0.03: JUCE mixes the stop colours in premultiplied 8 bits, which costs up to 0.015.
        EXPECT_NEAR (fillWeight (filled.getPixelAt (gapColumn, row), background.getPixelAt (gapColumn, row)), weight, 0.03f)
            << level << " dB";
    }
}

// Weights between the stops are interpolated by hand from the slope levels: for the
// first curve 0.84 dB (0.5), 4.35 dB (0.85) and 8.94 dB (1.0).
INSTANTIATE_TEST_SUITE_P (Curves, MeterFill, ::testing::Values (GradientCase { 6.0f, 0.0f, 0.0f, { { 10.0f, 1.0f }, { 7.0f, 0.937f }, { 4.35f, 0.85f }, { 2.0f, 0.616f }, { -9.0f, 0.0f } } },
                                                                // Red from the clip level at 3.51 dB up; 0 dB (0.25) to 1.58 dB (0.5) below it.
                                                                GradientCase { 6.0f, -0.5f, 0.0f, { { 5.0f, 1.0f }, { 1.0f, 0.408f }, { -9.0f, 0.0f } } },
                                                                // The curve clips at 0.89 dB before its slope reaches 0.5 (at 3.73 dB): the fill
                                                                // climbs only to the weight of 0.89 dB on the way from the knee, 0.177, then jumps to red.
                                                                GradientCase { 12.0f, 0.0f, 50.0f, { { 2.0f, 1.0f }, { -1.0f, 0.128f }, { -9.0f, 0.0f } } }),
                          nameOf<GradientCase>);

TEST (MeterPaint, TraceSpansTheNewest400PointsAcrossTheWidth)
{
    MeterRig rig;
    rig.playFor (6.0, 60.0, loud);
    const auto frames = rig.idleFor (0.5, 60.0);

    auto silentPoints = 0;

    for (const auto& f : frames)
        silentPoints += f.pointsWritten;

    // At 800 pixels a point is 2 pixels wide. The newest loud point is the
    // (silentPoints + 1)-th newest, at slot 449 - silentPoints counted from the oldest;
    // from there the trace drops to -100 dB within one point.
    constexpr int wideWidth = 800;
    const auto lastLoudX = (449.0f - (float) silentPoints + rig.meter.getScrollOffset() - 50.0f) / 400.0f * (float) wideWidth;

    const auto image = rig.paint (wideWidth, height);
    saveImage (image, "trace_edge");

    // -8 dB: below the knee, so the fill there is white and far brighter than the background.
    const auto row = rowOf (-8.0f);
    const auto yLoud = 120.0f - 10.0f * 18.06f;
    const auto ySilent = 120.0f + 10.0f * 100.0f;
    const auto edgeX = lastLoudX + 2.0f * ((float) row - yLoud) / (ySilent - yLoud);

    const auto isFilled = [&] (int x) { return image.getPixelAt (x, row).getGreen() > 120; };

    ASSERT_GT (edgeX, 100.0f);
    EXPECT_TRUE (isFilled (1));
    EXPECT_TRUE (isFilled ((int) edgeX - 1)) << edgeX;
    EXPECT_FALSE (isFilled ((int) edgeX + 2)) << edgeX;
    EXPECT_FALSE (isFilled (wideWidth - 40));
}

TEST (MeterPaint, TraceIsOutlinedAboveItsFill)
{
    MeterRig rig;
    rig.playFor (6.0, 60.0, 0.35f); // -9.1 dB, clear of the grid and the markers

    const auto image = rig.paint (width, height);
    saveImage (image, "trace_outline");

    const auto level = rig.meter.getInputHistory()[0];
    ASSERT_NEAR (level, -9.12f, 0.01f);

    const auto traceRow = (int) std::lround (120.0f - 10.0f * level);
    const auto green = [&image] (int row) { return (int) image.getPixelAt (gapColumn, row).getGreen(); };

    // The line is a pixel wide about the level; the fill drawn over it covers its lower
    // half, so it shows on the row above the fill.
    EXPECT_GT (green (traceRow - 1), green (traceRow - 3) + 10);
    EXPECT_GE (green (traceRow), green (traceRow + 3));
    EXPECT_GT (green (traceRow + 3), green (traceRow - 3) + 60);
}

TEST (MeterPaint, ShowOutputSwitchesTheWholeTrace)
{
    MeterRig rig;

    // +12 dB in, clipped to about full scale out: the histories differ between 0 and 12 dB.
    rig.playFor (6.0, 60.0, 4.0f);

    juce::ToggleButton showOutputButton;
    showOutputButton.getToggleStateValue().referTo (rig.meter.showOutput);

    const auto inputImage = rig.paint (width, height);
    showOutputButton.setToggleState (true, juce::dontSendNotification);
    const auto outputImage = rig.paint (width, height);

    saveImage (inputImage, "show_input");
    saveImage (outputImage, "show_output");

    for (const auto level : rig.meter.getOutputHistory())
        ASSERT_LT (level, 3.0f);

    for (const auto level : rig.meter.getInputHistory())
        ASSERT_NEAR (level, 12.04f, 0.05f);

    // 6 dB: under the input trace, above the output trace, across the whole width.
    // -9 dB: under both, filled alike.
    for (int x = 1; x < width - 30; x += 7)
    {
        EXPECT_NE (inputImage.getPixelAt (x, rowOf (6.0f)), outputImage.getPixelAt (x, rowOf (6.0f))) << x;
        EXPECT_EQ (inputImage.getPixelAt (x, rowOf (-9.0f)), outputImage.getPixelAt (x, rowOf (-9.0f))) << x;
    }
}

TEST (MeterScale, LabelsStandBesideTheirGridLines)
{
    struct SizeCase
    {
        int width, height;
        std::array<int, 5> labelTops; // for 12, 6, 0, -6, -12
        std::vector<int> gridRows;
    };

    // At 250 pixels the 6 and -6 dB lines fall on half rows (62.5, 187.5): the labels
    // round away from zero, the grid rounds to even.
    const SizeCase cases[] = {
        { 400, 240, { -2, 50, 110, 170, 222 }, { 0, 60, 120, 180 } },
        { 300, 250, { -2, 53, 115, 178, 232 }, { 0, 62, 125, 188 } },
    };

    const char* texts[] = { "12", "6", "0", "-6", "-12" };

    MeterRig rig;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.width << " x " << c.height);

        const auto image = rig.paint (c.width, c.height);
        saveImage (image, "scale_" + juce::String (c.width) + "x" + juce::String (c.height));

        ASSERT_EQ (rig.meter.getNumChildComponents(), 5);

        for (int k = 0; k < 5; ++k)
        {
            const auto* label = dynamic_cast<juce::Label*> (rig.meter.getChildComponent (k));
            ASSERT_NE (label, nullptr);
            EXPECT_EQ (label->getText(), texts[k]);
            EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (c.width - 29, c.labelTops[(size_t) k], 30, 20));
            EXPECT_TRUE (label->isVisible());
        }

        const auto brightness = [&image] (int row) {
            const auto p = image.getPixelAt (gapColumn, row);
            return (int) p.getRed() + (int) p.getGreen() + (int) p.getBlue();
        };

        for (const auto row : c.gridRows)
        {
            if (row > 0)
            {
                EXPECT_GT (brightness (row), brightness (row - 1) + 20) << row;
            }

            EXPECT_GT (brightness (row), brightness (row + 1) + 20) << row;
        }
    }
}
