#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace halvorn
{
/** The accessibility handler of a display a user reads but cannot change (the meter, the
    curve): the role given, the component's title and description, and a read-only value
    text that `valueText` works out whenever an assistive technology asks for it.
*/
std::unique_ptr<juce::AccessibilityHandler> makeReadOnlyDisplayHandler (juce::Component& display,
                                                                        juce::AccessibilityRole role,
                                                                        std::function<juce::String()> valueText);
}
