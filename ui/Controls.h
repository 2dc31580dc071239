#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace halvorn
{
/** A toggle that a keyboard switches with Space as well as Return. */
class Toggle : public juce::ToggleButton
{
public:
    Toggle();
    ~Toggle() override;

    bool keyPressed (const juce::KeyPress&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Toggle)
};

/** The preset selector: to assistive technology it is "Preset", whose value is the preset
    shown (or the text shown when none is), where a plain combo box is titled with its
    current item.
*/
class PresetBox : public juce::ComboBox
{
public:
    PresetBox();
    ~PresetBox() override;

    /** The text the box shows: the preset's name, or the text for no selection. */
    juce::String getShownText() const;

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBox)
};
}
