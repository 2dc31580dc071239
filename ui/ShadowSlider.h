#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/ControlSlider.h"
#include "ui/DropShadow.h"

namespace halvorn
{
/** The rotary knob that carries a glow: BaseLook draws `shadow` under the knob's
    pointer. Style, range, text box and attachment are set from outside.
*/
class ShadowSlider : public ControlSlider
{
public:
    ShadowSlider();
    ~ShadowSlider() override;

    /** The knob's glow: opaque white, blur radius 10, no offset. */
    DropShadow shadow { juce::Colour (0xffffffff), 10.0f, { 0.0f, 0.0f } };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShadowSlider)
};
}
