#pragma once

#include "ui/BaseLook.h"

namespace halvorn
{
/** The look of the top bar's trim and output fields: the value text and a small knob
    share the whole slider, and the value box ignores the mouse so that presses and drags
    reach the slider.
*/
class DragButtonLook : public BaseLook
{
public:
    DragButtonLook();
    ~DragButtonLook() override;

    juce::Label* createSliderTextBox (juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DragButtonLook)
};
}
