/*
 * Paints and lays out the plug-in's widgets through overrides that JUCE calls when a component is
 * drawn, resized or needs a font. The constructor loads two typefaces and sets a few shared
 * colours; the drawing methods hold their other colours and sizes as constants. Fonts made here
 * carry a height but no name, so while this look is the default one they resolve through
 * getTypefaceForFont to the semi-bold face. For a slider the work is split: getSliderLayout places
 * the knob and value box, createSliderTextBox and getLabelFont shape the box, and drawRotarySlider
 * paints the knob. The slider properties have to be set before JUCE asks for the layout, as
 * nothing here watches them for changes.
 */
#include "ui/BaseLook.h"

#include "BinaryData.h"
#include "plugin/JuceCompat.h"
#include "ui/ShadowSlider.h"

#include <cmath>

namespace halvorn
{
namespace
{
    // The parameter type picks the byte overload of withAlpha, where 0x33 is 51 / 255, or 20 %
    // opaque. The float overload would expect a fraction from 0 to 1.
    juce::Colour whiteAt (juce::uint8 alpha)
    {
        return juce::Colours::white.withAlpha (alpha);
    }

    juce::Font fontOfHeight (float height)
    {
        return juce::Font (juce::FontOptions (height));
    }

    /** The rectangle [x, y, width, height] held in a var array; entries beyond the end
        of the array (or of something that is no array) count as 0.
    */
    juce::Rectangle<int> rectangleFromVar (const juce::var& value)
    {
        const auto* array = value.getArray();
        const auto entry = [array] (int index) {
            return (array != nullptr && index < array->size()) ? (int) array->getReference (index) : 0;
        };

        // An array [10, 20, 60] gives x 10, y 20, width 60 and height 0: a short array makes an
        // empty rectangle, not an error.
        return { entry (0), entry (1), entry (2), entry (3) };
    }
}

BaseLook::BaseLook()
    : juce::LookAndFeel_V4 (juce::LookAndFeel_V4::getDarkColourScheme())
{
    // Both faces are kept as members, so font lookups return the same objects instead of loading
    // the data again.
    semiBoldTypeface = juce::Typeface::createSystemTypefaceFor (BinaryData::PoppinsSemiBold_ttf,
                                                                (size_t) BinaryData::PoppinsSemiBold_ttfSize);
    regularTypeface = juce::Typeface::createSystemTypefaceFor (BinaryData::PoppinsRegular_ttf,
                                                               (size_t) BinaryData::PoppinsRegular_ttfSize);

    // JUCE makes the menu window opaque if this colour is opaque. Full transparency lets the
    // corners outside the rounded panel show what lies behind, where the platform can do that.
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0x00000000));
    setColour (juce::Slider::textBoxHighlightColourId, juce::Colour (0x80669fe0));
    setColour (juce::TextEditor::highlightColourId, juce::Colour (0x80669fe0));
    setColour (juce::CaretComponent::caretColourId, juce::Colour (0xff007aff));
}

BaseLook::~BaseLook() = default;

// Only the name decides, and its case counts. A bold or italic style in the font does not change
// the typeface returned.
juce::Typeface::Ptr BaseLook::getTypefaceForFont (const juce::Font& font)
{
    if (font.getTypefaceName() == "BodyFont")
        return regularTypeface;

    return semiBoldTypeface;
}

void BaseLook::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    const auto isOn = button.getToggleState();

    if (isOn)
    {
        const auto bounds = button.getLocalBounds().toFloat();
        // The band keeps its height of 18 whatever the button's: in a button 30 high it runs from
        // y = 6 to 24.
        const juce::Rectangle<float> box (0.0f, (bounds.getHeight() - 18.0f) / 2.0f, bounds.getWidth(), 18.0f);

        g.setColour (juce::Colour (0x338fbbfd));
        g.fillRoundedRectangle (box, 5.0f);
        g.setColour (whiteAt (0x26));
        g.drawRoundedRectangle (box, 5.0f, 1.0f);
    }

    g.setFont (fontOfHeight (16.0f));
    // The overlay is 90 % white, so only a hint of the tint is left when on: red, for one, rises
    // from 143 to about 244.
    g.setColour (isOn ? juce::Colour (0xff8ffdf3).overlaidWith (whiteAt (0xe6))
                      : whiteAt (0x80));
    // One line at most. The final 0 selects JUCE's default limit for squeezing text horizontally,
    // not unlimited squeezing.
    g.drawFittedText (button.getButtonText(), button.getLocalBounds(),
                      juce::Justification::centred, 1, 0.0f);
}

void BaseLook::fillTextEditorBackground (juce::Graphics& g, int, int, juce::TextEditor& editor)
{
    g.setColour (juce::Colour (0x33000000));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) editor.getWidth(), (float) editor.getHeight(), 10.0f);
}

void BaseLook::drawTextEditorOutline (juce::Graphics& g, int, int, juce::TextEditor& editor)
{
    g.setColour (whiteAt (0x66));
    // A stroke is centred on its path, so the 2 pixel line is inset by 1: at a width of 100 the
    // path runs from 1 to 99 and the ink from 0 to 100. The jmax calls keep tiny editors from
    // giving a negative size.
    g.drawRoundedRectangle (1.0f, 1.0f,
                            (float) juce::jmax (0, editor.getWidth() - 2),
                            (float) juce::jmax (0, editor.getHeight() - 2),
                            10.0f, 2.0f);
}

void BaseLook::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // Has to come before the check below, because fillAll() paints with the current colour.
    g.setColour (juce::Colour (0xff1d1f1f));

    // The popup window is only see-through where the platform can show semi-transparent
    // windows (on Linux: with a compositing window manager). Elsewhere JUCE makes it
    // opaque and white, and the corners outside the rounded panel take the panel's fill.
    if (! juce::Desktop::canUseSemiTransparentWindows())
        g.fillAll();

    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 10.0f);

    g.setColour (whiteAt (0x33));
    g.drawRoundedRectangle (0.5f, 0.5f,
                            juce::jmax (0.0f, (float) width - 1.0f),
                            juce::jmax (0.0f, (float) height - 1.0f),
                            10.0f, 1.0f);
}

// Only the separator and highlight flags and the text affect the drawing. A menu that needs ticks,
// icons, shortcuts or submenu arrows has to have them added here.
void BaseLook::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                  bool isSeparator, bool, bool isHighlighted, bool, bool,
                                  const juce::String& text, const juce::String&,
                                  const juce::Drawable*, const juce::Colour*)
{
    if (isSeparator)
    {
        g.setColour (whiteAt (0x33));
        // In an area 200 wide the line runs from 12 to 188, level with the margins of the item
        // text.
        g.fillRect (juce::Rectangle<int> (area.getX() + 12, area.getY() + 12,
                                          juce::jmax (0, area.getWidth() - 24), 1));
        return;
    }

    if (isHighlighted)
    {
        g.setColour (whiteAt (0x33));
        g.fillRoundedRectangle ((float) (area.getX() + 6), (float) area.getY(),
                                (float) juce::jmax (0, area.getWidth() - 12),
                                (float) juce::jmax (0, area.getHeight()),
                                6.0f);
    }

    g.setColour (juce::Colours::white);
    g.setFont (fontOfHeight (18.0f));
    g.drawFittedText (text,
                      juce::Rectangle<int> (area.getX() + 12, area.getY(),
                                            juce::jmax (0, area.getWidth() - 24), area.getHeight()),
                      juce::Justification::centredLeft, 1);
}

void BaseLook::drawComboBox (juce::Graphics& g, int, int, bool, int, int, int, int, juce::ComboBox& box)
{
    g.setColour (whiteAt (0x33));
    g.drawRoundedRectangle (1.0f, 1.0f,
                            (float) juce::jmax (0, box.getWidth() - 2),
                            (float) juce::jmax (0, box.getHeight() - 2),
                            10.0f, 2.0f);
}

// JUCE calls this when it lays out the box; the label gets the full height and a margin of 6 on
// either side.
void BaseLook::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    label.setBounds (6, 0, juce::jmax (0, box.getWidth() - 12), juce::jmax (0, box.getHeight()));

    const auto font = fontOfHeight (18.0f);

    if (label.getFont() != font)
        label.setFont (font);

    label.setJustificationType (juce::Justification::centred);
}

// A slider's value box is a direct child of the slider, so the parent tells it from other labels.
// Without a "fontSize" property the label keeps its own font.
juce::Font BaseLook::getLabelFont (juce::Label& label)
{
    if (auto* slider = dynamic_cast<juce::Slider*> (label.getParentComponent()))
    {
        const auto& properties = slider->getProperties();

        if (properties.contains ("fontSize"))
            return fontOfHeight ((float) (double) properties["fontSize"]);
    }

    return label.getFont();
}

void BaseLook::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                 float sliderPos, float rotaryStartAngle, float rotaryEndAngle,
                                 juce::Slider& slider)
{
    // The knob is the largest circle that fits, centred: an area of 60 by 80 gives r = 30 and a
    // knob from y = 10 to 70.
    const auto r = (float) juce::jmin (width, height) / 2.0f;
    const auto cx = (float) x + (float) width / 2.0f;
    const auto cy = (float) y + (float) height / 2.0f;
    const juce::Rectangle<float> knob (cx - r, cy - r, 2.0f * r, 2.0f * r);

    // Body: from y = 0, not from the knob's top.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x33000000), 0.0f, 0.0f,
                                             juce::Colour (0x33646464), 0.0f, (float) height,
                                             false));
    g.fillEllipse (knob);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0x00ffffff), cx, cy,
                                             juce::Colour (0x05ffffff), cx, cy + r,
                                             true));
    g.fillEllipse (knob);

    g.setColour (juce::Colour (0x1affffff));
    g.drawEllipse (cx - r + 0.5f, cy - r + 0.5f, 2.0f * r - 1.0f, 2.0f * r - 1.0f, 1.0f);

    g.setColour (juce::Colours::white);

    // JUCE measures rotary angles clockwise from 12 o'clock, cos and sin from 3 o'clock, hence the
    // quarter turn taken off. With a range of 1.2 pi to 2.8 pi, position 0.5 gives 2 pi, then 1.5
    // pi: cos 0, sin -1, straight up as y grows downwards.
    const auto angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle) - juce::MathConstants<float>::halfPi;
    const auto cosA = std::cos (angle);
    const auto sinA = std::sin (angle);

    juce::Path pointer;
    pointer.startNewSubPath ((float) (cx + 0.58 * r * cosA), (float) (cy + 0.58 * r * sinA));
    pointer.lineTo ((float) (cx + 0.75 * r * cosA), (float) (cy + 0.75 * r * sinA));

    // Rounds 14 % of the radius to an even whole number: r = 30 gives 2 * round (2.1) = 4.
    const auto thickness = (float) (2.0 * std::round ((double) r * 0.14 * 0.5));

    juce::Path outline;
    // The stroke becomes a path of its own so that the shadow and the fill share exactly the same
    // shape.
    juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createStrokedPath (outline, pointer, juce::AffineTransform(), 1.0f);

    // Rendered before the fill, so the pointer lies on top of its glow. Other sliders fail the
    // cast and get no shadow.
    if (auto* shadowSlider = dynamic_cast<ShadowSlider*> (&slider))
        shadowSlider->shadow.render (g, outline);

    g.setColour (juce::Colours::white);
    g.fillPath (outline);
}

juce::Label* BaseLook::createSliderTextBox (juce::Slider& slider)
{
    auto* label = juce::LookAndFeel_V4::createSliderTextBox (slider);

    // A label creates a new editor each time editing starts, so the alignment has to be applied on
    // each showing. The label owns this callback, which keeps the captured pointer valid.
    label->onEditorShow = [label] {
        if (auto* editor = label->getCurrentTextEditor())
        {
            editor->setJustification (juce::Justification::centred);
            editor->setIndents (editor->getLeftIndent(), 0);
        }
    };

    label->setColour (juce::Label::outlineColourId, juce::Colour (0x00000000));
    return label;
}

juce::Slider::SliderLayout BaseLook::getSliderLayout (juce::Slider& slider)
{
    // The standard layout is the fallback for each part separately: a slider with only
    // "knobBounds" keeps the standard text box. The rectangles are relative to the slider.
    auto layout = juce::LookAndFeel_V2::getSliderLayout (slider);
    const auto& properties = slider.getProperties();

    if (properties.contains ("knobBounds"))
        layout.sliderBounds = rectangleFromVar (properties["knobBounds"]);

    if (properties.contains ("textBoxBounds"))
        layout.textBoxBounds = rectangleFromVar (properties["textBoxBounds"]);

    return layout;
}

juce::Rectangle<int> BaseLook::getTooltipBounds (const juce::String&, juce::Point<int>,
                                                 juce::Rectangle<int> parentArea)
{
    // The mouse position plays no part. In a parent of 800 by 600 at the origin the tooltip is at
    // (10, 552) and ends 8 pixels above the bottom edge.
    return { parentArea.getX() + 10, parentArea.getY() + parentArea.getHeight() - 48, 400, 40 };
}

void BaseLook::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.setFont (fontOfHeight (18.0f));
    g.setColour (juce::Colours::white);
    g.drawText (text, juce::Rectangle<int> (0, 0, width, height), juce::Justification::bottomLeft, true);
}
}
