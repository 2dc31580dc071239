/*
 * Calls the look-and-feel classes directly and checks the fonts, layouts and pixels they produce,
 * without opening the editor. The fixture makes a BaseLook the framework default for the length of
 * one test, so that fonts resolve through it. Drawing tests paint into an off-screen image, by
 * default on black, and measure single pixels, runs of bright pixels or the brightest pixel. On
 * black, a translucent white shows up as its own alpha, so many of the expected numbers can be
 * worked out by hand. The last tests use real sliders to check the value boxes and the text
 * editors they open.
 */
#include "UiTestSupport.h"

#include "plugin/JuceCompat.h"
#include "ui/BaseLook.h"
#include "ui/DragButtonLook.h"
#include "ui/ShadowSlider.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace halvorn;

namespace
{
// JUCE measures rotary angles clockwise from straight up. The start, 1.2 pi, is 216 degrees and
// points down to the left; the end, 2.8 pi, is a full turn plus 144 degrees and points down to the
// right. Halfway lies 2 pi, straight up, which the mid-position tests rely on.
constexpr float startAngle = juce::MathConstants<float>::pi * 1.2f;
constexpr float endAngle = juce::MathConstants<float>::pi * 2.8f;

/** Installs a BaseLook as the framework's default for one test, as the editor does,
        so that fonts resolve to Poppins.
    */
class LookTest : public ::testing::Test
{
protected:
    // The cache is cleared after the look is installed, because typefaces resolved earlier under
    // another look would otherwise still be handed out.
    void SetUp() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        juce::Typeface::clearTypefaceCache();
    }

    // The framework keeps a plain reference to the default look, so it must be withdrawn before
    // the member is destroyed. Clearing the cache keeps this look's typefaces from reaching later
    // tests.
    void TearDown() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        juce::Typeface::clearTypefaceCache();
    }

    BaseLook look;
};

// Rectangles are stored in slider properties as x, y, width and height. Passing fewer numbers
// gives the short arrays that the layout test needs.
juce::var intArray (std::initializer_list<int> values)
{
    juce::Array<juce::var> array;

    for (auto v : values)
        array.add (v);

    return array;
}

/** A rotary knob of size × size drawn by `look` on black at 4x, for measuring. */
juce::Image drawKnob (BaseLook& look, juce::Slider& slider, int size, float position, int scale = 4)
{
    auto image = uitest::makeImage (size * scale, size * scale);
    juce::Graphics g (image);
    // The look draws in unscaled units and the transform enlarges the result, so the image has
    // scale pixels per unit. Measured positions have to be divided by scale again.
    g.addTransform (juce::AffineTransform::scale ((float) scale));
    look.drawRotarySlider (g, 0, 0, size, size, position, startAngle, endAngle, slider);
    return image;
}

// The threshold is about half of full white. An edge pixel therefore counts when the white pointer
// covers roughly half of it or more, which keeps measured widths close to the true ones, and the
// dark body and faint rim stay below it.
bool isPointer (juce::Colour c) { return c.getRed() > 128 && c.getGreen() > 128 && c.getBlue() > 128; }

// Both ends are inclusive, and -1 means that nothing was found. A run from 10 to 19 thus has
// length 10, and an empty one has length 0.
struct Run
{
    int first = -1, last = -1;
    int length() const { return first < 0 ? 0 : last - first + 1; }
};

// Records the first and last bright pixel of the column. A gap between them would not be noticed
// and would count towards the length.
Run pointerRunInColumn (const juce::Image& image, int x)
{
    Run run;
    for (int y = 0; y < image.getHeight(); ++y)
        if (isPointer (image.getPixelAt (x, y)))
        {
            if (run.first < 0)
                run.first = y;
            run.last = y;
        }
    return run;
}

Run pointerRunInRow (const juce::Image& image, int y)
{
    Run run;
    for (int x = 0; x < image.getWidth(); ++x)
        if (isPointer (image.getPixelAt (x, y)))
        {
            if (run.first < 0)
                run.first = x;
            run.last = x;
        }
    return run;
}

// Hover and press are passed as arguments, as the framework does when painting, so the button
// itself need not be under a mouse.
juce::Image drawToggle (BaseLook& look, juce::ToggleButton& button, bool highlighted = false, bool down = false)
{
    auto image = uitest::makeImage (button.getWidth(), button.getHeight());
    juce::Graphics g (image);
    look.drawToggleButton (g, button, highlighted, down);
    return image;
}

// Among equally bright pixels the first one, row by row, is kept. On text this finds a fully
// covered glyph pixel, as the blended edges are dimmer, so the result is the text's real colour.
juce::Colour brightestPixel (const juce::Image& image)
{
    juce::Colour best;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (uitest::brightness (image.getPixelAt (x, y)) > uitest::brightness (best))
                best = image.getPixelAt (x, y);
    return best;
}

}

TEST_F (LookTest, BodyFontIsRegularAndEverythingElseSemiBold)
{
    ASSERT_NE (look.regularTypeface, nullptr);
    ASSERT_NE (look.semiBoldTypeface, nullptr);
    EXPECT_EQ (look.regularTypeface->getName(), "Poppins");
    EXPECT_EQ (look.regularTypeface->getStyle(), "Regular");
    EXPECT_EQ (look.semiBoldTypeface->getName(), "Poppins");
    EXPECT_EQ (look.semiBoldTypeface->getStyle(), "SemiBold");

    // The cases cover the rule's edges: style flags must not turn the body font bold, and an
    // unnamed font, a foreign name and a name that differs only in case must not count as the body
    // font.
    const juce::Font body ("BodyFont", 16.0f, juce::Font::plain);
    const juce::Font boldBody ("BodyFont", 16.0f, juce::Font::bold | juce::Font::italic);
    const juce::Font unnamed (juce::FontOptions (16.0f));
    const juce::Font other ("Arial", 16.0f, juce::Font::bold);
    const juce::Font almost ("bodyfont", 16.0f, juce::Font::plain);

    EXPECT_EQ (look.getTypefaceForFont (body), look.regularTypeface);
    EXPECT_EQ (look.getTypefaceForFont (boldBody), look.regularTypeface);
    EXPECT_EQ (look.getTypefaceForFont (unnamed), look.semiBoldTypeface);
    EXPECT_EQ (look.getTypefaceForFont (other), look.semiBoldTypeface);
    EXPECT_EQ (look.getTypefaceForFont (almost), look.semiBoldTypeface);

    // As the default look-and-feel it decides what fonts render with.
    EXPECT_EQ (juce::Font (juce::FontOptions (18.0f)).getTypefacePtr(), look.semiBoldTypeface);
    // Goes through the font itself instead of calling the look, so it depends on the fixture
    // having installed the look and cleared the cache.
    EXPECT_EQ (juce::Font ("BodyFont", 18.0f, juce::Font::plain).getTypefacePtr(), look.regularTypeface);
}

TEST_F (LookTest, SetsItsFourColours)
{
    // Colours are written as alpha, red, green, blue. Alpha 00 makes the menu background fully
    // transparent, and 80 makes the two highlights about half transparent.
    EXPECT_EQ (look.findColour (juce::PopupMenu::backgroundColourId), juce::Colour (0x00000000));
    EXPECT_EQ (look.findColour (juce::Slider::textBoxHighlightColourId), juce::Colour (0x80669fe0));
    EXPECT_EQ (look.findColour (juce::TextEditor::highlightColourId), juce::Colour (0x80669fe0));
    EXPECT_EQ (look.findColour (juce::CaretComponent::caretColourId), juce::Colour (0xff007aff));

    // Everything else comes from LookAndFeel_V4's dark scheme.
    juce::LookAndFeel_V4 v4;
    EXPECT_EQ (look.findColour (juce::ResizableWindow::backgroundColourId),
               v4.findColour (juce::ResizableWindow::backgroundColourId));
}

TEST_F (LookTest, LabelFontComesFromTheSlidersFontSize)
{
    juce::Slider slider;
    slider.setLookAndFeel (&look);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 80, 30);

    // Fetched only after the look and the text box style have been set, because a JUCE slider
    // recreates its value label on such changes and an earlier pointer would be dead.
    auto* valueBox = dynamic_cast<juce::Label*> (slider.getChildComponent (0));
    ASSERT_NE (valueBox, nullptr);
    valueBox->setFont (juce::Font (13.0f));

    // Without "fontSize": the label's own font.
    EXPECT_FLOAT_EQ (look.getLabelFont (*valueBox).getHeight(), 13.0f);

    slider.getProperties().set ("fontSize", 19.6);
    const auto font = look.getLabelFont (*valueBox);
    EXPECT_FLOAT_EQ (font.getHeight(), 19.6f);
    // A font built from a height alone reports the default sans-serif placeholder as its name. The
    // look then resolves it to the semi-bold typeface, as it does for other unnamed fonts.
    EXPECT_EQ (font.getTypefaceName(), juce::Font::getDefaultSansSerifFontName()); // no typeface name

    slider.getProperties().set ("fontSize", 20);
    // The property was a double before and is an integer now; both have to work as a height.
    EXPECT_FLOAT_EQ (look.getLabelFont (*valueBox).getHeight(), 20.0f);

    slider.setLookAndFeel (nullptr);
}

// The parent has a "fontSize" too but is not a slider, so its value of 40 must be ignored. The
// second label has no parent at all, a case the look must handle when it searches for the slider.
TEST_F (LookTest, LabelOutsideASliderKeepsItsOwnFont)
{
    juce::Component parent;
    parent.getProperties().set ("fontSize", 40.0);
    juce::Label label;
    label.setFont (juce::Font (15.0f));
    parent.addChildComponent (label);

    EXPECT_FLOAT_EQ (look.getLabelFont (label).getHeight(), 15.0f);

    juce::Label orphan;
    orphan.setFont (juce::Font (11.0f));
    EXPECT_FLOAT_EQ (look.getLabelFont (orphan).getHeight(), 11.0f);
}

TEST_F (LookTest, SliderLayoutFromFullShortAndEmptyArrays)
{
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxLeft);
    slider.setBounds (0, 0, 150, 70);

    juce::LookAndFeel_V2 v2;
    // Computed once, before any property is set, as the reference for both fallback checks.
    // LookAndFeel_V4 inherits this layout from V2, and V2 does not read the custom properties.
    const auto framework = v2.getSliderLayout (slider);

    // No properties: the framework's layout.
    auto layout = look.getSliderLayout (slider);
    EXPECT_EQ (layout.sliderBounds, framework.sliderBounds);
    EXPECT_EQ (layout.textBoxBounds, framework.textBoxBounds);

    slider.getProperties().set ("knobBounds", intArray ({ 80, 0, 70, 70 }));
    slider.getProperties().set ("textBoxBounds", intArray ({ 0, 32, 80, 30 }));
    layout = look.getSliderLayout (slider);
    EXPECT_EQ (layout.sliderBounds, juce::Rectangle<int> (80, 0, 70, 70));
    EXPECT_EQ (layout.textBoxBounds, juce::Rectangle<int> (0, 32, 80, 30));

    // Short arrays: missing entries count as 0.
    slider.getProperties().set ("knobBounds", intArray ({ 10, 20 }));
    slider.getProperties().set ("textBoxBounds", intArray ({ 5, 6, 7 }));
    layout = look.getSliderLayout (slider);
    EXPECT_EQ (layout.sliderBounds, juce::Rectangle<int> (10, 20, 0, 0));
    EXPECT_EQ (layout.textBoxBounds, juce::Rectangle<int> (5, 6, 7, 0));

    // Empty arrays: empty areas.
    slider.getProperties().set ("knobBounds", juce::Array<juce::var>());
    slider.getProperties().set ("textBoxBounds", juce::Array<juce::var>());
    // An empty array is not the same as a missing property: the empty one gives an empty
    // rectangle, while the missing one falls back to the framework's layout.
    layout = look.getSliderLayout (slider);
    EXPECT_EQ (layout.sliderBounds, juce::Rectangle<int>());
    EXPECT_EQ (layout.textBoxBounds, juce::Rectangle<int>());

    // Only one of the two: the other stays the framework's.
    slider.getProperties().remove ("textBoxBounds");
    slider.getProperties().set ("knobBounds", intArray ({ 1, 2, 3, 4 }));
    // Each property is looked up on its own, so having one does not switch off the fallback for
    // the other.
    layout = look.getSliderLayout (slider);
    EXPECT_EQ (layout.sliderBounds, juce::Rectangle<int> (1, 2, 3, 4));
    EXPECT_EQ (layout.textBoxBounds, framework.textBoxBounds);
}

// Knob area and text area are the same rectangle, in local coordinates, so the slider's position
// at x 615 does not appear. The knob property set here lies outside the 55 wide slider and would
// show up at once if it were used.
TEST_F (LookTest, DragButtonLookSharesTheWholeSlider)
{
    DragButtonLook drag;
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxLeft);
    slider.setBounds (615, 0, 55, 25);
    slider.getProperties().set ("knobBounds", intArray ({ 80, 0, 70, 70 })); // ignored here

    const auto layout = drag.getSliderLayout (slider);
    EXPECT_EQ (layout.sliderBounds, juce::Rectangle<int> (0, 0, 55, 25));
    EXPECT_EQ (layout.textBoxBounds, juce::Rectangle<int> (0, 0, 55, 25));
}

// For size 150 and radius 75 the pointer runs from 75 - 56.25 - 5 = 13.75 down to 75 - 43.5 + 5 =
// 36.5 and is 10 wide. The three sizes show that the length scales with the radius, while the
// thickness is given separately for each.
TEST_F (LookTest, PointerGeometryAndThickness)
{
    struct Case
    {
        int size;
        float r;
        float thickness;
    };

    for (const auto c : { Case { 150, 75.0f, 10.0f }, Case { 70, 35.0f, 4.0f }, Case { 25, 12.5f, 2.0f } })
    {
        // At scale 8 one pixel is 0.125 units, so the tolerance of 0.3 allows for a little more
        // than two pixels.
        constexpr int scale = 8;
        juce::Slider slider;
        const auto image = drawKnob (look, slider, c.size, 0.5f, scale);
        uitest::saveImage (image, "knob-" + juce::String (c.size) + "-mid");

        // Mid-range: the pointer points straight up from the centre.
        const auto centre = (float) c.size / 2.0f;
        const auto column = pointerRunInColumn (image, (int) (centre * scale));
        ASSERT_GT (column.length(), 0) << "size " << c.size;

        // From 0.58 r to 0.75 r from the centre, plus round caps of half the thickness.
        const auto top = (float) column.first / scale;
        // The last index is inclusive, so the lower edge of the run is one pixel further on.
        const auto bottom = (float) (column.last + 1) / scale;
        EXPECT_NEAR (top, centre - 0.75f * c.r - c.thickness / 2.0f, 0.3f) << "size " << c.size;
        EXPECT_NEAR (bottom, centre - 0.58f * c.r + c.thickness / 2.0f, 0.3f) << "size " << c.size;

        // The factor 0.665 is the middle between 0.58 and 0.75, so this row crosses the straight
        // part of the pointer, away from the round caps that would make it look narrower.
        const auto middleRow = (int) ((centre - 0.665f * c.r) * scale);
        const auto row = pointerRunInRow (image, middleRow);
        EXPECT_NEAR ((float) row.length() / scale, c.thickness, 0.3f) << "size " << c.size;
        EXPECT_NEAR (((float) row.first + (float) (row.last + 1)) / 2.0f / scale, centre, 0.2f);
    }
}

TEST_F (LookTest, PointerFollowsTheRotaryRange)
{
    juce::Slider slider;
    const auto size = 150;

    // Minimum: about seven o'clock (down-left); maximum: about five o'clock.
    for (const auto& [position, expectedAngle] : { std::pair { 0.0f, startAngle }, std::pair { 1.0f, endAngle } })
    {
        const auto image = drawKnob (look, slider, size, position, 1);
        double sx = 0, sy = 0, n = 0;

        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                if (isPointer (image.getPixelAt (x, y)))
                {
                    // Adds up pixel centres, hence the 0.5. Their average is the pointer's middle,
                    // from which its angle and its distance from the centre follow.
                    sx += x + 0.5;
                    sy += y + 0.5;
                    ++n;
                }

        ASSERT_GT (n, 0.0);
        const auto angle = std::atan2 (sy / n - 75.0, sx / n - 75.0); // from +x, y down
        // Rotary angles start at the top, atan2 starts at the x axis, and both grow clockwise when
        // y points down, so a quarter turn is taken off. The minimum becomes 1.2 pi - 0.5 pi = 0.7
        // pi, which points down to the left.
        const auto expected = (double) expectedAngle - juce::MathConstants<double>::halfPi;
        // The maximum gives 2.3 pi here while atan2 returns about 0.3 pi. Taking the remainder by
        // a full turn makes such equal directions compare as 0.
        EXPECT_NEAR (std::remainder (angle - expected, juce::MathConstants<double>::twoPi), 0.0, 0.03);
        EXPECT_NEAR (std::hypot (sx / n - 75.0, sy / n - 75.0), 0.665 * 75.0, 1.0);
    }
}

TEST_F (LookTest, KnobBodyIsDarkTranslucentWithAFaintRim)
{
    juce::Slider slider;
    const auto image = drawKnob (look, slider, 150, 0.5f, 1);

    // Outside the circle: untouched.
    EXPECT_EQ (image.getPixelAt (2, 2), juce::Colours::black);

    // Near the bottom of the body the gradient reaches 0x33646464 (over black: ~20).
    const auto lower = image.getPixelAt (75, 140);
    EXPECT_GT (lower.getRed(), 12);
    EXPECT_LT (lower.getRed(), 30);
    EXPECT_EQ (lower.getRed(), lower.getBlue());

    // The rim: white at alpha 0x1a over the body.
    const auto rim = image.getPixelAt (75, 149);
    // Over a body of about 20, alpha 0x1a adds 235 x 26 / 255, about 24, so a fully covered rim
    // pixel would be near 44. This is the image's last row, where the circle may cover the pixel
    // only in part, so the range reaches lower.
    EXPECT_GT (rim.getRed(), 14);
    EXPECT_LT (rim.getRed(), 50);
}

// The same look draws both sliders with the same arguments, so any difference comes from the
// slider's type. The ShadowSlider holds the cached glow itself, and its counter shows how often
// that was built.
TEST_F (LookTest, ShadowSliderGlowsAndAPlainSliderDoesNot)
{
    juce::Slider plain;
    ShadowSlider glowing;

    const auto plainImage = drawKnob (look, plain, 150, 0.5f, 1);
    const auto glowImage = drawKnob (look, glowing, 150, 0.5f, 1);
    uitest::saveImage (glowImage, "knob-150-glow");
    EXPECT_EQ (glowing.shadow.getRebuildCount(), 1);

    // Beside the pointer (its fill spans x 70...80): a glow only on the ShadowSlider.
    for (const auto x : { 83, 86, 67, 64 })
        EXPECT_GT (uitest::brightness (glowImage.getPixelAt (x, 25)),
                   uitest::brightness (plainImage.getPixelAt (x, 25)) + 20.0f)
            << x;

    // Far from the pointer the two are identical.
    EXPECT_EQ (glowImage.getPixelAt (75, 140), plainImage.getPixelAt (75, 140));

    // The pointer itself is white on both.
    EXPECT_EQ (glowImage.getPixelAt (75, 25), juce::Colours::white);
    EXPECT_EQ (plainImage.getPixelAt (75, 25), juce::Colours::white);

    // Painting the same value again reuses the blurred image; a new value rebuilds it.
    drawKnob (look, glowing, 150, 0.5f, 1);
    // The counter must stay at 1 for an unchanged position, since blurring again on each repaint
    // would be wasted work. Moving to 0.7 turns the pointer, so the old glow no longer fits and
    // one more build is due.
    EXPECT_EQ (glowing.shadow.getRebuildCount(), 1);
    drawKnob (look, glowing, 150, 0.7f, 1);
    EXPECT_EQ (glowing.shadow.getRebuildCount(), 2);
}

TEST_F (LookTest, ToggleOffShowsOnlyHalfAlphaText)
{
    juce::ToggleButton button ("Gain Compensation");
    button.setSize (145, 25);
    const auto image = drawToggle (look, button);
    uitest::saveImage (image, "toggle-off");

    // No band: the left edge, where there is no text, stays black.
    for (int y = 0; y < 25; ++y)
        EXPECT_EQ (image.getPixelAt (2, y), juce::Colours::black) << y;

    // Text in white at alpha 0x80: at most mid-grey.
    const auto text = brightestPixel (image);
    // White at alpha 0x80 over black gives 128, and equal red and blue show that the text is a
    // neutral grey, without the tint of the switched-on state.
    EXPECT_NEAR (text.getRed(), 128, 3);
    EXPECT_EQ (text.getRed(), text.getBlue());
}

TEST_F (LookTest, ToggleOnShowsABandAndNearWhiteText)
{
    juce::ToggleButton button ("Gain Compensation");
    button.setSize (145, 25);
    button.setToggleState (true, juce::dontSendNotification);
    // On black, the band's alpha of 0x33, one fifth, leaves a fifth of each channel: red 0x8f, or
    // 143, becomes 29, which is the 0x1d expected below.
    const auto image = drawToggle (look, button);
    uitest::saveImage (image, "toggle-on");

    // The band (y 3.5 ... 21.5): 0x338fbbfd over black inside, black outside.
    EXPECT_TRUE (uitest::nearlyEqual (image.getPixelAt (3, 12), juce::Colour (0xff1d2533), 3))
        << uitest::hex (image.getPixelAt (3, 12));
    EXPECT_EQ (image.getPixelAt (3, 1), juce::Colours::black);
    EXPECT_EQ (image.getPixelAt (3, 23), juce::Colours::black);

    // Its outline, white at alpha 0x26, at the band's edge (x 0, y 3.5).
    EXPECT_GT (uitest::brightness (image.getPixelAt (70, 3)), uitest::brightness (image.getPixelAt (70, 1)) + 5.0f);

    // Text colour: 0xff8ffdf3 overlaid with white at alpha 0xe6.
    EXPECT_EQ (juce::Colour (0xff8ffdf3).overlaidWith (juce::Colours::white.withAlpha ((juce::uint8) 0xe6)),
               juce::Colour (0xfff4fefd));
    // The brightest pixel must belong to the text, since the band reaches only about 0x33 over
    // black. For red, the overlay gives 143 + 112 x 230 / 255 = 244, or 0xf4.
    EXPECT_TRUE (uitest::nearlyEqual (brightestPixel (image), juce::Colour (0xfff4fefd), 3))
        << uitest::hex (brightestPixel (image));
}

// The images are compared whole, in both toggle states and for hover, press and the two together,
// so even a faint highlight added to one combination would fail.
TEST_F (LookTest, ToggleIgnoresHoverAndPress)
{
    juce::ToggleButton button ("Zero Guard");
    button.setSize (95, 25);

    for (const auto on : { false, true })
    {
        button.setToggleState (on, juce::dontSendNotification);
        const auto plain = drawToggle (look, button);
        EXPECT_TRUE (uitest::samePixels (plain, drawToggle (look, button, true, false)));
        EXPECT_TRUE (uitest::samePixels (plain, drawToggle (look, button, false, true)));
        EXPECT_TRUE (uitest::samePixels (plain, drawToggle (look, button, true, true)));
    }
}

TEST_F (LookTest, TooltipSitsAtTheBottomLeftWhateverTheTextAndMouse)
{
    const juce::Rectangle<int> editorArea (0, 0, 900, 475);
    EXPECT_EQ (look.getTooltipBounds ("Gain", { 500, 300 }, editorArea), juce::Rectangle<int> (10, 427, 400, 40));
    EXPECT_EQ (look.getTooltipBounds (juce::String::repeatedString ("long ", 100), { 0, 0 }, editorArea),
               juce::Rectangle<int> (10, 427, 400, 40));
    // The area does not start at zero, which shows that its own position is used: 100 + 10 = 110
    // and 50 + 200 - 48 = 202. The width stays 400 although the area is only 300 wide, so the tip
    // is not fitted to it.
    EXPECT_EQ (look.getTooltipBounds ("x", { 10, 10 }, { 100, 50, 300, 200 }),
               juce::Rectangle<int> (110, 202, 400, 40));
}

TEST_F (LookTest, TooltipTextIsWhiteBottomLeftAndShortened)
{
    // The image is 200 wider than the tip, so text running past the tip's width has somewhere to
    // appear and be caught.
    auto image = uitest::makeImage (600, 40);
    {
        // The inner scope ends the Graphics object, and with it the drawing, before the pixels are
        // read.
        juce::Graphics g (image);
        look.drawTooltip (g, "Gain Compensation: adjusts output gain to match input gain, and this goes on far too long",
                          400, 40);
    }
    uitest::saveImage (image, "tooltip");

    float brightestLeft = 0.0f;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 600; ++x)
        {
            const auto b = uitest::brightness (image.getPixelAt (x, y));
            if (x >= 400)
            {
                ASSERT_EQ (b, 0.0f) << "text beyond the tip's width at " << x << ", " << y;
            }
            if (y < 12)
            {
                ASSERT_EQ (b, 0.0f) << "text in the upper part at " << x << ", " << y;
            }
            brightestLeft = juce::jmax (brightestLeft, b);
        }

    EXPECT_GT (brightestLeft, 250.0f); // white text, no background

    // Shortened with an ellipsis: the last glyphs (three dots) sit near the right end.
    bool inkNearEnd = false;
    // A text cut without filling the width, or one that fits, could leave the last 40 columns
    // empty. Ink there, together with none beyond x 400, shows that the long text was shortened to
    // the available width.
    for (int y = 12; y < 40; ++y)
        for (int x = 360; x < 400; ++x)
            inkNearEnd = inkNearEnd || uitest::brightness (image.getPixelAt (x, y)) > 100.0f;
    EXPECT_TRUE (inkNearEnd);
}

TEST_F (LookTest, ComboBoxHasAnOutlineAndNoArrowOrFill)
{
    juce::ComboBox box;
    box.setSize (200, 30);
    auto image = uitest::makeImage (200, 30);
    {
        juce::Graphics g (image);
        // The last four numbers are the button area, x 170 to 200, where a standard combo box
        // paints its arrow. The scan below covers that area up to x 188.
        look.drawComboBox (g, 200, 30, false, 170, 0, 30, 30, box);
    }
    uitest::saveImage (image, "combo-box");

    // Outline: white at alpha 0x33 (51 over black) on x 0...2.
    EXPECT_NEAR (image.getPixelAt (1, 15).getRed(), 51, 3);
    EXPECT_NEAR (image.getPixelAt (100, 1).getRed(), 51, 3);

    // Inside: nothing, so no arrow where V4 would put one.
    for (int y = 4; y < 26; ++y)
        for (int x = 12; x < 188; ++x)
            ASSERT_EQ (image.getPixelAt (x, y), juce::Colours::black) << x << ", " << y;
}

TEST_F (LookTest, ComboBoxTextIsCentredAt18)
{
    juce::ComboBox box;
    box.setSize (200, 30);
    juce::Label label;
    look.positionComboBoxText (box, label);

    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (6, 0, 188, 30));
    EXPECT_FLOAT_EQ (label.getFont().getHeight(), 18.0f);
    EXPECT_EQ (label.getFont().getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    EXPECT_EQ (label.getJustificationType(), juce::Justification (juce::Justification::centred));

    // With 6 kept free on each side, 200 leaves 188, but 8 would leave -4. The width must stop at
    // 0 instead of turning negative.
    box.setSize (8, 30);
    look.positionComboBoxText (box, label);
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (6, 0, 0, 30));
}

TEST_F (LookTest, PopupMenuBackgroundIsRoundedAndDark)
{
    // Starts fully transparent instead of on black, so the alpha left in the corners can be
    // checked.
    juce::Image image (juce::Image::ARGB, 120, 80, true);
    {
        juce::Graphics g (image);
        look.drawPopupMenuBackground (g, 120, 80);
    }
    uitest::saveImage (image, "popup-background");

    EXPECT_EQ (image.getPixelAt (60, 40), juce::Colour (0xff1d1f1f));

    // Outside the rounded panel: see-through where the platform shows semi-transparent
    // windows, otherwise the panel's own fill (JUCE would leave the opaque window white).
    if (juce::Desktop::canUseSemiTransparentWindows())
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
    else
        EXPECT_EQ (image.getPixelAt (0, 0), juce::Colour (0xff1d1f1f));
    // Full cover would give 29 + 226 x 51 / 255, about 74. The check asks only for more than 39,
    // as the outline may cover this edge row in part.
    EXPECT_GT (image.getPixelAt (60, 0).getRed(), 0x1d + 10); // outline, white at alpha 0x33
}

TEST_F (LookTest, PopupMenuItemsSeparatorHighlightAndText)
{
    const juce::Rectangle<int> area (0, 0, 200, 30);

    auto separator = uitest::makeImage (200, 30);
    {
        juce::Graphics g (separator);
        // The flags after the area are separator, active, highlighted, ticked and submenu, in that
        // order. The checks below expect a line in row 12 that stops short of both ends.
        look.drawPopupMenuItem (g, area, true, true, false, false, false, "ignored", {}, nullptr, nullptr);
    }
    EXPECT_NEAR (separator.getPixelAt (100, 12).getRed(), 51, 2);
    EXPECT_EQ (separator.getPixelAt (100, 11), juce::Colours::black);
    EXPECT_EQ (separator.getPixelAt (5, 12), juce::Colours::black);
    EXPECT_EQ (separator.getPixelAt (195, 12), juce::Colours::black);

    auto plain = uitest::makeImage (200, 30);
    auto highlighted = uitest::makeImage (200, 30);
    {
        juce::Graphics g (plain);
        // Ticked, with a submenu and a shortcut text, so the scan of the right side proves that
        // none of the three is drawn.
        look.drawPopupMenuItem (g, area, false, true, false, true, true, "Smooth 3dB", "Ctrl+S", nullptr, nullptr);
    }
    {
        juce::Graphics g (highlighted);
        const juce::Colour red (juce::Colours::red);
        // This item is inactive, ticked and given a red text colour, yet its highlight must still
        // appear. The band reads 51 at x 8, which is white at alpha 0x33, and has not started yet
        // at x 3.
        look.drawPopupMenuItem (g, area, false, false, true, true, false, "Smooth 3dB", {}, nullptr, &red);
    }
    uitest::saveImage (highlighted, "popup-item-highlighted");

    EXPECT_EQ (plain.getPixelAt (8, 15), juce::Colours::black);
    EXPECT_NEAR (highlighted.getPixelAt (8, 15).getRed(), 51, 2);
    EXPECT_EQ (highlighted.getPixelAt (3, 15), juce::Colours::black);

    // White text from x 12; no tick, arrow or shortcut on the right.
    EXPECT_GT (uitest::brightness (brightestPixel (plain)), 250.0f);
    EXPECT_EQ (brightestPixel (plain).getRed(), brightestPixel (plain).getBlue());
    for (int y = 0; y < 30; ++y)
    {
        for (int x = 0; x < 12; ++x)
            ASSERT_EQ (plain.getPixelAt (x, y), juce::Colours::black);
        for (int x = 120; x < 200; ++x)
            ASSERT_EQ (plain.getPixelAt (x, y), juce::Colours::black);
    }
}

TEST_F (LookTest, TextEditorHasADarkRoundedBackgroundAndOutline)
{
    juce::TextEditor editor;
    editor.setSize (80, 30);

    // On white, because a translucent black fill would be invisible on black. Alpha 0x33 takes
    // away a fifth, 255 - 51 = 204, and the corner pixel left white shows the rounding.
    auto image = uitest::makeImage (80, 30, juce::Colours::white);
    {
        juce::Graphics g (image);
        look.fillTextEditorBackground (g, 80, 30, editor);
    }
    EXPECT_NEAR (image.getPixelAt (40, 15).getRed(), 204, 2); // 0x33000000 over white
    EXPECT_EQ (image.getPixelAt (0, 0), juce::Colours::white);

    auto outline = uitest::makeImage (80, 30);
    {
        juce::Graphics g (outline);
        look.drawTextEditorOutline (g, 80, 30, editor);
    }
    EXPECT_NEAR (outline.getPixelAt (1, 15).getRed(), 102, 3); // white at 0x66, 2 px on x 0...2
    EXPECT_EQ (outline.getPixelAt (40, 15), juce::Colours::black);
}

TEST_F (LookTest, ValueBoxHasNoOutlineAndCentresItsEditor)
{
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxLeft);
    slider.setLookAndFeel (&look);
    slider.setBounds (0, 0, 150, 70);

    auto* box = dynamic_cast<juce::Label*> (slider.getChildComponent (0));
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->findColour (juce::Label::outlineColourId), juce::Colour (0x00000000));
    // The look installs this callback when it creates the value box. It is the point where a newly
    // opened text editor gets its alignment and indent, so replacing it elsewhere would lose both.
    ASSERT_TRUE (box->onEditorShow != nullptr);

    box->showEditor();
    auto* editor = box->getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getJustificationType(), juce::Justification (juce::Justification::centred));
    EXPECT_EQ (editor->getTopIndent(), 0);
    // Passing true discards what the editor holds, so closing it does not change the slider's
    // value. The editor pointer must not be used after this.
    box->hideEditor (true);

    slider.setLookAndFeel (nullptr);
}

// The value box covers the whole slider under this look. It has to let mouse clicks through, or it
// would take the drags meant for the slider beneath it.
TEST_F (LookTest, DragButtonValueBoxIgnoresTheMouseAndLeftAligns)
{
    DragButtonLook drag;
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxLeft);
    slider.setLookAndFeel (&drag);
    slider.setBounds (0, 0, 55, 25);

    auto* box = dynamic_cast<juce::Label*> (slider.getChildComponent (0));
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getJustificationType(), juce::Justification (juce::Justification::centredLeft));
    EXPECT_EQ (box->findColour (juce::Label::outlineColourId), juce::Colour (0x00000000));

    // Both flags start as true, so the test cannot pass merely because the call left them
    // unchanged.
    bool self = true, children = true;
    box->getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);

    // Opened from code, since the box ignores the mouse and a click on it would not start the
    // editing.
    box->showEditor();
    auto* editor = box->getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getJustificationType(), juce::Justification (juce::Justification::centredLeft));
    EXPECT_EQ (editor->getTopIndent(), 0);
    box->hideEditor (true);

    slider.setLookAndFeel (nullptr);
}
