#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace halvorn
{
/** The plug-in's look: Poppins typefaces, dark translucent knobs with a white pointer
    (glowing on a ShadowSlider), band-style toggles, outline-only combo box and text
    fields, rounded popup menus and a fixed bottom-left tooltip.

    Installed by the editor as the framework-wide default look-and-feel. Reads the slider
    properties "knobBounds", "textBoxBounds" (var arrays [x, y, width, height]) and
    "fontSize" (a number) that the editor sets.
*/
class BaseLook : public juce::LookAndFeel_V4
{
public:
    BaseLook();
    ~BaseLook() override;

    // juce::LookAndFeel
    /** "BodyFont" gives Poppins Regular; every other name (or none) Poppins SemiBold. */
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    // juce::Button::LookAndFeelMethods
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&,
                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    // juce::TextEditor::LookAndFeelMethods
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    // juce::PopupMenu::LookAndFeelMethods
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area,
                            bool isSeparator, bool isActive, bool isHighlighted,
                            bool isTicked, bool hasSubMenu,
                            const juce::String& text, const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColour) override;

    // juce::ComboBox::LookAndFeelMethods
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH,
                       juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label& labelToPosition) override;

    // juce::Label::LookAndFeelMethods
    juce::Font getLabelFont (juce::Label&) override;

    // juce::Slider::LookAndFeelMethods
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float rotaryStartAngle, float rotaryEndAngle,
                           juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;

    // juce::TooltipWindow::LookAndFeelMethods
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    /** Poppins SemiBold, from the resource "PoppinsSemiBold_ttf". */
    juce::Typeface::Ptr semiBoldTypeface;
    /** Poppins Regular, from the resource "PoppinsRegular_ttf". */
    juce::Typeface::Ptr regularTypeface;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BaseLook)
};
}
