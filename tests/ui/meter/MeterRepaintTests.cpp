#include "MeterRig.h"

#include "../UiTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace halvorn;

namespace
{
bool samePicture (const juce::Image& a, const juce::Image& b)
{
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) (a.getWidth() * da.pixelStride)) != 0)
            return false;

    return true;
}

class MeterRepaint : public ::testing::Test
{
protected:
    MeterRepaint()
    {
        rig.meter.setSize (450, 450);
        rig.meter.setVisible (true);
        rig.meter.setCachedComponentImage (counter); // the meter owns it from here
    }

    /** One frame of 1/60 s; true if it asked for a repaint. */
    bool frame (bool withAudio)
    {
        const auto before = counter->requests;

        if (withAudio)
            rig.playFor (1.0 / 60.0, 60.0, 4.0f);
        else
            rig.idleFor (1.0 / 60.0, 60.0);

        return counter->requests > before;
    }

    juce::Image picture()
    {
        return rig.meter.createComponentSnapshot (rig.meter.getLocalBounds(), true, 1.0f);
    }

    MeterRig rig { 1024 };
    uitest::RepaintCounter* counter = new uitest::RepaintCounter (rig.meter);
};
}

// Through audio, the stop and the trace sinking away: a frame whose picture differs from
// the one before must have asked for a repaint, and once the picture stands still the
// meter stops asking.
TEST_F (MeterRepaint, RepaintsEveryFrameThatMovesAndNoneThatDoesNot)
{
    auto previous = picture();
    int moving = 0, lastRequest = 0;

    for (int k = 0; k < 60 * 9; ++k)
    {
        const auto withAudio = k < 60 * 2;
        const auto requested = frame (withAudio);
        auto current = picture();

        if (! samePicture (current, previous))
        {
            ++moving;
            ASSERT_TRUE (requested) << "frame " << k << " moved without a repaint";
        }

        if (requested)
            lastRequest = k;

        previous = current;
    }

    EXPECT_GT (moving, 60 * 6);

    // The trace is out of sight some 5.2 s after the stop (450 points); after that nothing.
    EXPECT_LT (lastRequest, 60 * 8);

    MeterRig neverPlayed;
    neverPlayed.meter.setSize (450, 450);
    EXPECT_TRUE (samePicture (previous, neverPlayed.meter.createComponentSnapshot ({ 0, 0, 450, 450 }, true, 1.0f)));
}

// A still meter still shows every change of the settings it draws.
TEST_F (MeterRepaint, StillMeterRepaintsOnceForAChangedSetting)
{
    for (int k = 0; k < 10; ++k)
        frame (false);

    EXPECT_FALSE (frame (false));

    const auto before = picture();
    rig.setParameter ("size", 12.0f);
    EXPECT_TRUE (frame (false));
    EXPECT_FALSE (samePicture (before, picture()));
    EXPECT_FALSE (frame (false));

    // The first points bring the trace back into sight.
    EXPECT_TRUE (frame (true) || frame (true));
}

// The meter repaints only the rows the trace reaches (now or in the frame before) and
// keeps the rest of what the screen shows: a screen that is only ever painted where the
// meter asked shows, frame after frame, exactly the meter's full picture. Through loud
// and jumping levels, a changed setting, Show Output, the stop and the trace sinking away.
TEST_F (MeterRepaint, PaintingOnlyTheAreasAskedForGivesTheFullPicture)
{
    // Audio long enough for every point on screen to have been played, so that the trace
    // has a lowest point on screen too.
    rig.playFor (6.0, 60.0, 0.6f);
    rig.playFor (1.0 / 60.0, 60.0, 0.6f);
    auto screen = picture();
    int partial = 0;

    for (int k = 0; k < 60 * 8; ++k)
    {
        counter->areas.clear();

        if (k == 30)
            rig.setParameter ("size", 8.0f);
        if (k == 90)
            rig.meter.showOutput = true;

        // Loud, then a level that jumps every frame: sharp peaks and dips, whose mitered
        // joints reach furthest past their points.
        if (k < 60 * 2)
            rig.playFor (1.0 / 60.0, 60.0, k < 45 ? 4.0f : (k % 2 == 0 ? 0.3f : 0.9f));
        else
            rig.idleFor (1.0 / 60.0, 60.0);

        if (! counter->areas.isEmpty())
        {
            juce::Graphics g (screen);
            g.reduceClipRegion (counter->areas);
            rig.meter.paintEntireComponent (g, false);

            if (! counter->areas.containsRectangle (rig.meter.getLocalBounds()))
                ++partial;
        }

        ASSERT_TRUE (samePicture (screen, picture())) << "frame " << k;
    }

    // The quiet stretch and the sinking trace were painted in part only.
    EXPECT_GT (partial, 60 * 3);
}
