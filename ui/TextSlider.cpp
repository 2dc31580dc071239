#include "ui/TextSlider.h"

TextSlider::TextSlider()
{
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

TextSlider::~TextSlider() = default;

void TextSlider::mouseDoubleClick (const juce::MouseEvent&)
{
    showTextBox();
}
