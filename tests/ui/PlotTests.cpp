#include "UiTestSupport.h"

#include "plugin/HalvornAudioProcessor.h"
#include "plugin/ParameterIds.h"
#include "ui/Plot.h"
#include "../common/ParameterValues.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace halvorn;

namespace
{
/** Stands in for a component's cached image to count the repaints asked of it:
        Component::repaint() invalidates the cached image first.
    */
struct RepaintCounter : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        ++count;
        return false;
    }
    bool invalidate (const juce::Rectangle<int>&) override
    {
        ++count;
        return false;
    }
    void releaseResources() override {}
    int count = 0;
};

class PlotTest : public ::testing::Test
{
protected:
    void setCurve (float size, float shape, float crop)
    {
        setPlain (processor, ParameterIds::size, size);
        setPlain (processor, ParameterIds::shape, shape);
        setPlain (processor, ParameterIds::crop, crop);
    }

    juce::Image paintPlot (const juce::String& name)
    {
        Plot plot (processor.parameters);
        plot.setBounds (0, 0, 200, 125);
        auto image = uitest::makeImage (200, 125);
        {
            juce::Graphics g (image);
            plot.paintEntireComponent (g, false);
        }
        uitest::saveImage (image, name);
        return image;
    }

    /** Where the 0xfffaffff line crosses column x, in pixels from the top (the centre
            of the column's run of pixels with a red channel above 200; the glow under
            the line has little red), or -1 if the line is not there.
        */
    static float lineYInColumn (const juce::Image& image, int x)
    {
        float sum = 0.0f;
        int count = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt (x, y).getRed() > 200)
            {
                sum += (float) y + 0.5f;
                ++count;
            }
        return count > 0 ? sum / (float) count : -1.0f;
    }

    /** The line's expected height in column x below the knee: the diagonal y = h - x
            at the column's centre.
        */
    static float diagonal (int x) { return 125.0f - ((float) x + 0.5f); }

    HalvornAudioProcessor processor;
};
}

TEST_F (PlotTest, RepaintsOnlyWhenACurveParameterChanged)
{
    Plot plot (processor.parameters);
    plot.setBounds (0, 0, 200, 125);
    plot.setVisible (true);

    auto* counter = new RepaintCounter();
    plot.setCachedComponentImage (counter);
    counter->count = 0; // installing it repaints once

    plot.pollParameters();
    EXPECT_EQ (counter->count, 0) << "nothing changed";

    setPlain (processor, ParameterIds::gain, 6.0f);
    setPlain (processor, ParameterIds::trim, -1.0f);
    setPlain (processor, ParameterIds::out, -2.0f);
    plot.pollParameters();
    EXPECT_EQ (counter->count, 0) << "gain, trim and out do not change the curve";

    setPlain (processor, ParameterIds::size, 6.0f);
    plot.pollParameters();
    EXPECT_EQ (counter->count, 1);
    plot.pollParameters();
    EXPECT_EQ (counter->count, 1);

    setPlain (processor, ParameterIds::shape, -0.5f);
    plot.pollParameters();
    EXPECT_EQ (counter->count, 2);

    setPlain (processor, ParameterIds::crop, 50.0f);
    plot.pollParameters();
    EXPECT_EQ (counter->count, 3);

    // All three at once still make one repaint.
    setCurve (1.0f, 0.5f, 20.0f);
    plot.pollParameters();
    EXPECT_EQ (counter->count, 4);

    plot.setCachedComponentImage (nullptr);
}

TEST_F (PlotTest, PanelBordersAndRoundedClip)
{
    const auto image = paintPlot ("plot-default");

    // The rounded corner leaves the background (black here) showing.
    EXPECT_EQ (image.getPixelAt (0, 0), juce::Colours::black);
    EXPECT_EQ (image.getPixelAt (199, 124), juce::Colours::black);

    // The panel: 0xff162233 at the top-left to 0xff121924 at the bottom-right, under
    // the curve (which runs above the panel's lower right).
    EXPECT_TRUE (uitest::nearlyEqual (image.getPixelAt (20, 12), juce::Colour (0xff162233), 3))
        << uitest::hex (image.getPixelAt (20, 12));
    EXPECT_TRUE (uitest::nearlyEqual (image.getPixelAt (185, 115), juce::Colour (0xff121924), 3))
        << uitest::hex (image.getPixelAt (185, 115));

    // The borders, white at alpha 0x33 twice, lighten the edge.
    EXPECT_GT (uitest::brightness (image.getPixelAt (100, 0)), uitest::brightness (image.getPixelAt (100, 8)) + 20.0f);
    EXPECT_GT (uitest::brightness (image.getPixelAt (199, 60)), uitest::brightness (image.getPixelAt (190, 60)) + 20.0f);
}

TEST_F (PlotTest, CurveStartsAtTheBottomLeft)
{
    struct Curve
    {
        float size, shape, crop;
    };

    for (const auto c : { Curve { 3.34f, 0.0f, 10.0f }, Curve { 12.0f, -1.0f, 0.0f }, Curve { 12.0f, 1.0f, 100.0f },
                          Curve { 0.0f, 0.0f, 0.0f }, Curve { 6.0f, 0.0f, 0.0f } })
    {
        setCurve (c.size, c.shape, c.crop);
        const auto image = paintPlot ("plot-start");

        // Below the knee the output equals the input: for a 200 x 125 plot that is the
        // 45-degree line from (0, 125). Its first part lies under the rounded clip, so
        // look just inside it.
        for (const auto x : { 6, 10, 16 })
            EXPECT_NEAR (lineYInColumn (image, x), diagonal (x), 0.75f)
                << "size " << c.size << " shape " << c.shape << " crop " << c.crop << " x " << x;
    }
}

TEST_F (PlotTest, HardClipDrawsACornerAtHalfWidthAndAFifthOfTheHeight)
{
    setCurve (6.0f, 0.0f, 100.0f);
    const auto image = paintPlot ("plot-hard-clip");

    // Straight up to input 0 dB / output 0 dB at (w/2, h/5) = (100, 25) ...
    for (const auto x : { 20, 50, 80, 96 })
        EXPECT_NEAR (lineYInColumn (image, x), diagonal (x), 0.75f) << x;

    EXPECT_NEAR (lineYInColumn (image, 100), 25.0f, 1.5f); // the mitred corner

    // ... then flat along the 0 dB height to the right edge.
    for (const auto x : { 104, 120, 150, 190 })
        EXPECT_NEAR (lineYInColumn (image, x), 25.0f, 0.75f) << x;

    // Nothing is drawn above it (only the faint blue glow near the line).
    for (const auto x : { 60, 150 })
        for (int y = 3; y < 15; ++y)
            EXPECT_LT (image.getPixelAt (x, y).getRed(), 0x40) << x << ", " << y;
}

TEST_F (PlotTest, SoftCurveBendsTowardButNeverReachesFullScale)
{
    setCurve (6.0f, 0.0f, 0.0f);
    const auto image = paintPlot ("plot-soft-6db");

    // On the diagonal up to the knee at input -6 dB (x = 50) ...
    for (const auto x : { 20, 40, 48 })
        EXPECT_NEAR (lineYInColumn (image, x), diagonal (x), 0.75f) << x;

    // ... then below the diagonal, rising ever more slowly toward the 0 dB height
    // (y = 25), which it approaches (within a pixel at the right edge) but never passes.
    float previous = 1000.0f;
    for (int x = 70; x < 198; x += 8)
    {
        const auto row = lineYInColumn (image, x);
        ASSERT_GE (row, 0.0f) << x;
        EXPECT_GT (row, diagonal (x) + 1.0f) << x;
        EXPECT_GE (row, 24.9f) << x;
        EXPECT_LE (row, previous) << "the curve keeps rising at " << x;
        previous = row;
    }

    EXPECT_GT (lineYInColumn (image, 130), 28.0f); // input +3.6 dB: output about -0.6 dB
}

TEST_F (PlotTest, NegativeShapeReachesFullScaleNearPlusThreePointFiveDb)
{
    setCurve (6.0f, -0.5f, 0.0f);
    const auto image = paintPlot ("plot-shape-minus-half");

    // Input +3.5 dB lies at x = (3.5 + 12) / 24 * 200 = 129.
    EXPECT_GT (lineYInColumn (image, 112), 27.0f);

    for (const auto x : { 140, 160, 190 })
        EXPECT_NEAR (lineYInColumn (image, x), 25.0f, 0.75f) << x;
}
