/*
 * Sets the slider's cursor once at construction and turns double clicks into text entry.
 */
#include "ui/TextSlider.h"

namespace halvorn
{
TextSlider::TextSlider()
{
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

TextSlider::~TextSlider() = default;

void TextSlider::mouseDoubleClick (const juce::MouseEvent&)
{
    showTextBox();
}
}
