/*
 * Adds keyboard and screen reader support to two stock JUCE controls. PresetBox supplies its own
 * accessibility handler, which reads the box live for its value, help text and open or closed
 * state, and opens the popup on request.
 */
#include "ui/Controls.h"

namespace halvorn
{
Toggle::Toggle() = default;

Toggle::~Toggle() = default;

bool Toggle::keyPressed (const juce::KeyPress& key)
{
    // The comparison includes modifiers, so Shift+Space goes on to the base class.
    if (isEnabled() && key == juce::KeyPress (juce::KeyPress::spaceKey))
    {
        triggerClick();
        return true;
    }

    return juce::ToggleButton::keyPressed (key);
}

namespace
{
    class PresetBoxHandler : public juce::AccessibilityHandler
    {
    public:
        explicit PresetBoxHandler (PresetBox& boxToWrap)
            : juce::AccessibilityHandler (boxToWrap, juce::AccessibilityRole::comboBox, actionsOf (boxToWrap),
                                          Interfaces { std::make_unique<ShownPreset> (boxToWrap) }),
              box (boxToWrap)
        {}

        juce::AccessibleState getCurrentState() const override
        {
            const auto state = juce::AccessibilityHandler::getCurrentState().withExpandable();
            return box.isPopupActive() ? state.withExpanded() : state.withCollapsed();
        }

        juce::String getHelp() const override { return box.getTooltip(); }

    private:
        // Read-only to assistive technology: the setter does nothing, and a preset is chosen
        // through the popup that the actions open.
        class ShownPreset : public juce::AccessibilityTextValueInterface
        {
        public:
            explicit ShownPreset (PresetBox& boxToRead)
                : box (boxToRead)
            {}

            bool isReadOnly() const override { return true; }
            juce::String getCurrentValueAsString() const override { return box.getShownText(); }
            void setValueAsString (const juce::String&) override {}

        private:
            PresetBox& box;
        };

        static juce::AccessibilityActions actionsOf (PresetBox& box)
        {
            // The box owns its handler and so outlives these captured references.
            return juce::AccessibilityActions()
                .addAction (juce::AccessibilityActionType::press, [&box] { box.showPopup(); })
                .addAction (juce::AccessibilityActionType::showMenu, [&box] { box.showPopup(); });
        }

        PresetBox& box;
    };
}

PresetBox::PresetBox()
{
    setTitle ("Preset");
}

PresetBox::~PresetBox() = default;

juce::String PresetBox::getShownText() const
{
    // An ID of 0 is JUCE's mark for no selection, which is why it cannot serve as a preset's item
    // ID.
    return getSelectedId() != 0 ? getText() : getTextWhenNothingSelected();
}

std::unique_ptr<juce::AccessibilityHandler> PresetBox::createAccessibilityHandler()
{
    return std::make_unique<PresetBoxHandler> (*this);
}
}
