/*
 * Lays the value text over the whole slider, left-aligned and transparent to the mouse, and leaves
 * all other drawing to BaseLook.
 */
#include "ui/DragButtonLook.h"

namespace halvorn
{
DragButtonLook::DragButtonLook() = default;

DragButtonLook::~DragButtonLook() = default;

juce::Label* DragButtonLook::createSliderTextBox (juce::Slider& slider)
{
    // The framework's own value box, not BaseLook's.
    auto* label = juce::LookAndFeel_V4::createSliderTextBox (slider);

    label->setJustificationType (juce::Justification::centredLeft);
    label->setColour (juce::Label::outlineColourId, juce::Colour (0x00000000));
    // The label covers the slider completely, so without this it would take the presses meant for
    // the drag.
    label->setInterceptsMouseClicks (false, false);

    label->onEditorShow = [label] {
        if (auto* editor = label->getCurrentTextEditor())
        {
            editor->setJustification (juce::Justification::centredLeft);
            editor->setIndents (editor->getLeftIndent(), 0);
        }
    };

    return label;
}

juce::Slider::SliderLayout DragButtonLook::getSliderLayout (juce::Slider& slider)
{
    juce::Slider::SliderLayout layout;
    layout.sliderBounds = { 0, 0, slider.getWidth(), slider.getHeight() };
    // The same rectangle as the slider's on purpose; the "knobBounds" and "textBoxBounds"
    // properties are not read here.
    layout.textBoxBounds = { 0, 0, slider.getWidth(), slider.getHeight() };
    return layout;
}
}
