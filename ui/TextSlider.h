#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/ControlSlider.h"

namespace halvorn
{
/** The compact value field: up-and-down arrows as its mouse cursor, and a double click
    opens its value box for typing instead of resetting the value.
*/
class TextSlider : public ControlSlider
{
public:
    TextSlider();
    ~TextSlider() override;

    /** Opens the value box's text editor (when the slider has a value box); the base
        class's double-click handling is not called.
    */
    void mouseDoubleClick (const juce::MouseEvent&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TextSlider)
};
}
