#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/HalvornAudioProcessor.h"
#include "ui/Controls.h"
#include "ui/EditorHistory.h"
#include "ui/Meter.h"
#include "ui/Plot.h"
#include "ui/ShadowSlider.h"
#include "ui/TextSlider.h"

#include <memory>

namespace halvorn
{
/** The plug-in's fixed 900 x 475 window: a black 25-pixel top bar (logos, the three
    toggles, the trim and output fields), the curve controls, gain knob, curve display and
    preset selector on the left half, and the level display on the right half.

    Installs one shared BaseLook as the framework's default look-and-feel (and one shared
    DragButtonLook on the two value fields); both live until the module is unloaded.

    Every child has a component ID (the control's name as the user sees it, "gain",
    "soft", "presets", ..., and "<name>Caption" for a caption). Ctrl+Z undoes what the
    user did in the editor, Ctrl+Shift+Z and Ctrl+Y redo it (see EditorHistory).
*/
class HalvornAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit HalvornAudioProcessorEditor (HalvornAudioProcessor&);
    ~HalvornAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;

    /** The undo history of what the user did in this editor. */
    EditorHistory& getHistory() noexcept { return history; }

private:
    void installLooks();
    void addKnobs();
    void addValueFields();
    void offerHostMenu (ControlSlider&, const char* parameterId);
    void addToggles();
    void addDisplaysAndPresets();
    void addLogos();
    void setKeyboardOrder();

    /** Selects the first preset within the tolerances of the current "size", "shape"
        and "crop", or nothing; sends no notification.
    */
    void updatePresetSelection();

    /** Loads the preset chosen in presetBox into the soft, shape and hard knobs. */
    void applySelectedPreset();

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    // Declaration order matters: members are destroyed in reverse, so every attachment
    // goes before the control it binds.
    HalvornAudioProcessor& audioProcessor;
    EditorHistory history;

    ShadowSlider gainSlider;
    juce::Label gainLabel;
    std::unique_ptr<SliderAttachment> gainAttachment;

    ShadowSlider shapeSlider;
    juce::Label shapeLabel;
    std::unique_ptr<SliderAttachment> shapeAttachment;

    ShadowSlider cropSlider;
    juce::Label cropLabel;
    std::unique_ptr<SliderAttachment> cropAttachment;

    ShadowSlider sizeSlider;
    juce::Label sizeLabel;
    std::unique_ptr<SliderAttachment> sizeAttachment;

    TextSlider trimSlider;
    juce::Label trimLabel;
    std::unique_ptr<SliderAttachment> trimAttachment;

    TextSlider outSlider;
    juce::Label outLabel;
    std::unique_ptr<SliderAttachment> outAttachment;

    Toggle gainCompensationButton;
    std::unique_ptr<ButtonAttachment> gainCompensationAttachment;

    Toggle zeroGuardButton;
    std::unique_ptr<ButtonAttachment> zeroGuardAttachment;

    PresetBox presetBox;
    Toggle showOutputButton;
    juce::TooltipWindow tooltipWindow { this, 0 };

    Plot plot;
    Meter meter;

    juce::DrawableButton logoButton { "logo", juce::DrawableButton::ImageRaw };
    juce::DrawableButton productLogoButton { "product_logo", juce::DrawableButton::ImageRaw };
    std::unique_ptr<juce::Drawable> logoDrawable;
    std::unique_ptr<juce::Drawable> productLogoDrawable;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalvornAudioProcessorEditor)
};
}
