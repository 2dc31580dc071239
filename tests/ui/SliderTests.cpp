/*
 * Checks how two slider classes are set up and how they answer a double click. The helpers set a
 * slider to 5 with a double-click return value of 0, build the event by hand and pass it straight
 * to mouseDoubleClick, so the value afterwards tells a reset from an untouched slider. A
 * ShadowSlider must reset; a TextSlider must open its value box instead, or do nothing when it has
 * none.
 */
#include "UiTestSupport.h"

#include "ui/BaseLook.h"
#include "ui/ShadowSlider.h"
#include "ui/TextSlider.h"

#include <gtest/gtest.h>

using namespace halvorn;

namespace
{
juce::MouseEvent doubleClickOn (juce::Component& component)
{
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> centre ((float) component.getWidth() / 2.0f, (float) component.getHeight() / 2.0f);

    // Click count 2 and no drag make this a double click; press and event share one time and
    // place.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), centre,
                             juce::ModifierKeys(), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &component, &component, now, centre, now, 2, false);
}

juce::Label* valueBoxOf (juce::Slider& slider)
{
    // JUCE's slider shows its value in a child Label, so the first one found is the box; with
    // NoTextBox there is none and the result is nullptr.
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;

    return nullptr;
}

template <typename SliderType>
void prepare (SliderType& slider, juce::Slider::TextEntryBoxPosition box)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (box, false, 60, 20);
    slider.setRange (-12.0, 12.0);
    slider.setDoubleClickReturnValue (true, 0.0);
    slider.setBounds (0, 0, 120, 40);
    // Set after the range that must hold it; 5 differs from the return value 0, so a reset shows.
    slider.setValue (5.0, juce::dontSendNotification);
}
}

TEST (ShadowSlider, OwnsAWhiteGlowOfRadiusTen)
{
    ShadowSlider slider;
    EXPECT_EQ (slider.shadow.getColour(), juce::Colour (0xffffffff));
    EXPECT_FLOAT_EQ (slider.shadow.getRadius(), 10.0f);
    EXPECT_EQ (slider.shadow.getOffset(), juce::Point<float>());

    // Otherwise a default juce::Slider.
    juce::Slider plain;
    EXPECT_EQ (slider.getSliderStyle(), plain.getSliderStyle());
    EXPECT_EQ (slider.getTextBoxPosition(), plain.getTextBoxPosition());
}

TEST (ShadowSlider, DoubleClickBehavesAsAPlainSlider)
{
    ShadowSlider slider;
    prepare (slider, juce::Slider::TextBoxLeft);
    slider.mouseDoubleClick (doubleClickOn (slider));
    EXPECT_DOUBLE_EQ (slider.getValue(), 0.0); // returned to the double-click value
}

TEST (TextSlider, ShowsUpDownArrowsAsItsCursor)
{
    TextSlider slider;
    EXPECT_EQ (slider.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::UpDownResizeCursor));
}

TEST (TextSlider, DoubleClickOpensTheValueBoxAndKeepsTheValue)
{
    TextSlider slider;
    prepare (slider, juce::Slider::TextBoxLeft);

    auto* box = valueBoxOf (slider);
    ASSERT_NE (box, nullptr);
    EXPECT_FALSE (box->isBeingEdited());

    slider.mouseDoubleClick (doubleClickOn (slider));

    EXPECT_TRUE (box->isBeingEdited());
    EXPECT_DOUBLE_EQ (slider.getValue(), 5.0); // never reset
    // Closes the editor and discards its text, so the slider isn't destroyed in mid-edit.
    box->hideEditor (true);
}

TEST (TextSlider, DoubleClickWithoutAValueBoxDoesNothing)
{
    TextSlider slider;
    prepare (slider, juce::Slider::NoTextBox);
    ASSERT_EQ (valueBoxOf (slider), nullptr);

    slider.mouseDoubleClick (doubleClickOn (slider));

    EXPECT_DOUBLE_EQ (slider.getValue(), 5.0);
    EXPECT_EQ (valueBoxOf (slider), nullptr);
}
