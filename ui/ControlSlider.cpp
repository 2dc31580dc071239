/*
 * Turns typed text, mouse drags and arrow keys into value changes of a juce::Slider. Mouse events
 * pass through to the base class, with drag positions rescaled while Shift is held, unless a
 * context menu took the click. The started and stopped callbacks keep the flag that endDrag relies
 * on.
 */
#include "ui/ControlSlider.h"

#include <utility>

namespace halvorn
{
std::optional<double> readTypedNumber (const juce::String& text, const juce::String& unit)
{
    auto t = text.trim();
    const auto unitName = unit.trim();

    // The unit goes first, then the sign: "-6,5 dB" becomes "-6,5", then "6,5" with negative set,
    // and is returned as -6.5.
    if (unitName.isNotEmpty() && t.endsWithIgnoreCase (unitName))
        t = t.dropLastCharacters (unitName.length()).trimEnd();

    auto negative = false;

    if (t.startsWithChar ('+') || t.startsWithChar ('-'))
    {
        negative = t.startsWithChar ('-');
        t = t.substring (1);
    }

    int digits = 0, separators = 0;

    for (auto c : t)
    {
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.' || c == ',')
            ++separators;
        else
            return std::nullopt;
    }

    // Rejects a lone "." and also "1,234.5", whose two separators leave the decimal one unclear.
    if (digits == 0 || separators > 1)
        return std::nullopt;

    // juce::String reads the number the same whatever the C locale says.
    const auto magnitude = t.replaceCharacter (',', '.').getDoubleValue();
    return negative ? -magnitude : magnitude;
}

ControlSlider::ControlSlider()
{
    setWantsKeyboardFocus (true);
}

ControlSlider::~ControlSlider() = default;

void ControlSlider::endDrag()
{
    if (! dragging)
        return;

    const auto now = juce::Time::getCurrentTime();
    const auto at = getLocalBounds().getCentre().toFloat();
    // Goes through mouseUp so that the gesture ends by the same path as a real release.
    mouseUp (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys(),
                               0.0f, 0.0f, 0.0f, 0.0f, 0.0f, this, this, now, at, now, 1, false));
}

double ControlSlider::getValueFromText (const juce::String& text)
{
    if (const auto number = readTypedNumber (text, getTextValueSuffix()))
        return *number;

    return getValue();
}

void ControlSlider::mouseDown (const juce::MouseEvent& e)
{
    // The slider never sees a press that opened a menu, so mouseDrag and mouseUp must skip the
    // rest of that click too.
    clickOpenedMenu = e.mods.isPopupMenu() && onContextMenu != nullptr && onContextMenu (e.getScreenPosition());

    if (clickOpenedMenu)
        return;

    mouseAtAnchor = dragAtAnchor = lastMouse = e.position;
    fineSinceAnchor = e.mods.isShiftDown();
    juce::Slider::mouseDown (e);
}

void ControlSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (clickOpenedMenu)
        return;

    const auto fine = e.mods.isShiftDown();

    // The move an event reports happened with its own modifiers: the anchor is where
    // the mouse was at the event before.
    if (fine != fineSinceAnchor)
    {
        // Must be computed before the two lines below change the old anchor and ratio it uses.
        // Pressed at y = 100 and dragged to 80, then to 60 with Shift, the slider sees 80, then
        // 78, without a jump.
        dragAtAnchor = dragPosition (lastMouse);
        mouseAtAnchor = lastMouse;
        fineSinceAnchor = fine;
    }

    lastMouse = e.position;

    juce::Slider::mouseDrag (e.withNewPosition (dragPosition (e.position)));
}

void ControlSlider::mouseUp (const juce::MouseEvent& e)
{
    if (std::exchange (clickOpenedMenu, false))
        return;

    juce::Slider::mouseUp (e);
}

juce::Point<float> ControlSlider::dragPosition (juce::Point<float> mouse) const noexcept
{
    return dragAtAnchor + (mouse - mouseAtAnchor) * (fineSinceAnchor ? fineDragRatio : 1.0f);
}

bool ControlSlider::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();

    if (mods.isCommandDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;

    const auto code = key.getKeyCode();
    const auto up = code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey;
    const auto down = code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey;

    if (! (up || down) || ! isEnabled())
        return false;

    // Without a step set, one press moves 1 % of the range.
    const auto step = keyboardStep > 0.0 ? keyboardStep : (getMaximum() - getMinimum()) / 100.0;
    const auto change = (up ? step : -step) * (mods.isShiftDown() ? (double) fineDragRatio : 1.0);

    // Opens the gesture and closes it on return; the synchronous notification puts the change
    // between the two.
    ScopedDragNotification gesture (*this);
    setValue (getValue() + change, juce::sendNotificationSync);
    return true;
}

void ControlSlider::startedDragging()
{
    dragging = true;
}

void ControlSlider::stoppedDragging()
{
    dragging = false;
}
}
