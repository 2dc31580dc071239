#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace halvorn
{
/** Reads a number typed into a value box: optional spaces, an optional sign, digits with
    at most one decimal separator ("." or, where it is the only one, ","), and optionally
    the control's unit after it ("dB", "%"; any case). Nothing else: no exponent, no hex,
    no "inf". Empty when the text is not such a number.
*/
std::optional<double> readTypedNumber (const juce::String& text, const juce::String& unit);

/** What every slider of the editor shares beyond juce::Slider:

    - text that is not a number leaves the value as it is (juce::Slider would read it as 0);
    - Shift while dragging moves a tenth as far (Ctrl keeps JUCE's velocity mode);
    - it takes keyboard focus, and the arrow keys step it (Shift: a tenth of a step), each
      press one gesture for the host;
    - a drag still open when the owner goes away can be ended (endDrag), so the host
      gets the end of the gesture it saw begin.
*/
class ControlSlider : public juce::Slider
{
public:
    ControlSlider();
    ~ControlSlider() override;

    /** How far one arrow key press moves the value, in the value's units. */
    void setKeyboardStep (double step) noexcept { keyboardStep = step; }
    double getKeyboardStep() const noexcept { return keyboardStep; }

    /** Called with the mouse's screen position on a right-click (or Ctrl-click on a Mac);
        true if it showed a menu, which then takes the click instead of the slider.
    */
    std::function<bool (juce::Point<int>)> onContextMenu;

    /** True between the start and the end of a gesture (a drag, a typed value, a key press). */
    bool isDragging() const noexcept { return dragging; }

    /** Ends a mouse drag in progress as a mouse-up would; does nothing otherwise. */
    void endDrag();

    double getValueFromText (const juce::String& text) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;

    static constexpr float fineDragRatio = 0.1f;

protected:
    void startedDragging() override;
    void stoppedDragging() override;

private:
    juce::Point<float> dragPosition (juce::Point<float> mouse) const noexcept;

    double keyboardStep = 0.0;
    bool dragging = false;

    // Where the drag the slider sees stood when Shift last went down or up, and where
    // the mouse was then: from there the slider sees the mouse move a tenth as far
    // while Shift is held.
    juce::Point<float> mouseAtAnchor, dragAtAnchor, lastMouse;
    bool fineSinceAnchor = false;
    bool clickOpenedMenu = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControlSlider)
};
}
