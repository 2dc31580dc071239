/*
 * Wraps a text callback in a read-only value interface and hands it to a new accessibility
 * handler, which owns it.
 */
#include "ui/ReadOnlyDisplay.h"

namespace halvorn
{
namespace
{
    class ValueText : public juce::AccessibilityTextValueInterface
    {
    public:
        explicit ValueText (std::function<juce::String()> textToRead)
            : text (std::move (textToRead))
        {}

        bool isReadOnly() const override { return true; }
        // Runs the callback on every query, so it must not be empty and whatever it captures by
        // reference must outlive the handler.
        juce::String getCurrentValueAsString() const override { return text(); }
        void setValueAsString (const juce::String&) override {}

    private:
        std::function<juce::String()> text;
    };
}

std::unique_ptr<juce::AccessibilityHandler> makeReadOnlyDisplayHandler (juce::Component& display,
                                                                        juce::AccessibilityRole role,
                                                                        std::function<juce::String()> valueText)
{
    // The action list is empty, so the handler offers no press or toggle.
    return std::make_unique<juce::AccessibilityHandler> (display, role, juce::AccessibilityActions(),
                                                         juce::AccessibilityHandler::Interfaces { std::make_unique<ValueText> (std::move (valueText)) });
}
}
