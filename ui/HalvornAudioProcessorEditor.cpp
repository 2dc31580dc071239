#include "ui/HalvornAudioProcessorEditor.h"

#include "BinaryData.h"
#include "plugin/JuceCompat.h"
#include "plugin/ParameterIds.h"
#include "plugin/Presets.h"
#include "ui/BaseLook.h"
#include "ui/DragButtonLook.h"

#include <cmath>
#include <iterator>
#include <utility>

namespace halvorn
{
namespace
{
    juce::var bounds (int x, int y, int width, int height)
    {
        return juce::Array<juce::var> { x, y, width, height };
    }

    juce::Font fontOfHeight (float height)
    {
        return juce::Font (juce::FontOptions (height));
    }

    /** A parameter's current plain value: the value behind getRawParameterValue, read
        from the parameter itself. The tree's raw value is updated by a parameter
        listener that JUCE calls after the attachments when a change is made on the
        message thread (a host's set-state, say), so during the sliders' onValueChange
        it can still hold the previous value.
    */
    float plainValue (juce::AudioProcessorValueTreeState& parameters, const char* id)
    {
        if (auto* parameter = dynamic_cast<juce::AudioParameterFloat*> (parameters.getParameter (id)))
            return parameter->get();

        return parameters.getRawParameterValue (id)->load();
    }

    /** Gives the tip to every part of a control that the mouse can point at: the slider,
        its value box and its caption. JUCE copies a slider's tooltip into the value box
        only when it makes the box, and the caption is a component of its own.
    */
    void setControlTooltip (juce::Slider& slider, juce::Label& caption, const juce::String& tip)
    {
        slider.setTooltip (tip);
        caption.setTooltip (tip);

        for (auto* part : slider.getChildren())
            if (auto* client = dynamic_cast<juce::SettableTooltipClient*> (part))
                client->setTooltip (tip);
    }

    /** The control's ID and what assistive technology reads for it: the caption's word as
        its title and the tip as its description. The caption itself is left out of the
        accessibility tree, so it is not read twice.
    */
    void nameControl (juce::Slider& slider, juce::Label& caption, const juce::String& id, const juce::String& title, const juce::String& tip)
    {
        slider.setComponentID (id);
        slider.setTitle (title);
        slider.setDescription (tip);
        caption.setComponentID (id + "Caption");
        caption.setAccessible (false);
    }
}

HalvornAudioProcessorEditor::HalvornAudioProcessorEditor (HalvornAudioProcessor& p)
    : juce::AudioProcessorEditor (&p),
      audioProcessor (p),
      history (p),
      plot (p.parameters),
      meter (p)
{
    // Fixed size; this lays everything out at once (resized() only sets bounds,
    // properties and fonts).
    setSize (900, 475);

    // The children are stacked in the order they are added: knobs, fields, toggles,
    // displays and presets, logos.
    installLooks();
    addKnobs();
    addValueFields();
    addToggles();
    addDisplaysAndPresets();
    addLogos();
    setKeyboardOrder();
}

// The host saw a gesture begin with a drag still held: it gets the end before the
// controls go. Members then go in reverse order; the default look-and-feel stays set and
// the shared looks are not touched (they outlive every editor).
HalvornAudioProcessorEditor::~HalvornAudioProcessorEditor()
{
    for (auto* slider : { &gainSlider, &shapeSlider, &sizeSlider, &cropSlider })
        slider->endDrag();

    for (auto* field : { &trimSlider, &outSlider })
        field->endDrag();
}

void HalvornAudioProcessorEditor::installLooks()
{
    // The shared look, the framework-wide default from here on.
    static BaseLook sharedBaseLook;
    juce::LookAndFeel::setDefaultLookAndFeel (&sharedBaseLook);
    // JUCE caches typefaces by name: forget any resolved before BaseLook was installed.
    juce::Typeface::clearTypefaceCache();
}

void HalvornAudioProcessorEditor::addKnobs()
{
    struct Knob
    {
        ShadowSlider& slider;
        juce::Label& label;
        std::unique_ptr<SliderAttachment>& attachment;
        juce::Slider::TextEntryBoxPosition textBox;
        const char* suffix;
        const char* id;
        const char* title;
        const char* caption;
        const char* parameter;
        double keyboardStep;
        bool matchesPresets;
        const char* tooltip;
    };

    const Knob knobs[] = {
        { gainSlider, gainLabel, gainAttachment, juce::Slider::TextBoxBelow, " dB", "gain", "Gain", "GAIN",
          ParameterIds::gain, 0.5, false, "Gain: adjusts the input gain level" },
        { shapeSlider, shapeLabel, shapeAttachment, juce::Slider::TextBoxLeft, nullptr, "shape", "Shape", "SHAPE",
          ParameterIds::shape, 0.05, true, "Shape: adjusts curve from sharp to gentle" },
        { sizeSlider, sizeLabel, sizeAttachment, juce::Slider::TextBoxLeft, " dB", "soft", "Soft", "SOFT",
          ParameterIds::size, 0.1, true, "Soft: adjusts the softness of the curve" },
        { cropSlider, cropLabel, cropAttachment, juce::Slider::TextBoxLeft, "%", "hard", "Hard", "HARD",
          ParameterIds::crop, 1.0, true, "Hard: adds hard clipping" },
    };

    for (const auto& knob : knobs)
    {
        knob.slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.slider.setMouseDragSensitivity (500);
        knob.slider.setTextBoxStyle (knob.textBox, false, 200, 40);

        if (knob.suffix != nullptr)
            knob.slider.setTextValueSuffix (knob.suffix);

        addAndMakeVisible (knob.slider);
        addAndMakeVisible (knob.label);
        knob.label.setText (knob.caption, juce::dontSendNotification);
        knob.label.setJustificationType (juce::Justification::centred);
        knob.attachment = std::make_unique<SliderAttachment> (audioProcessor.parameters, knob.parameter, knob.slider);

        if (knob.matchesPresets)
            knob.slider.onValueChange = [this] { updatePresetSelection(); };

        setControlTooltip (knob.slider, knob.label, knob.tooltip);
        nameControl (knob.slider, knob.label, knob.id, knob.title, knob.tooltip);
        offerHostMenu (knob.slider, knob.parameter);
        knob.slider.setKeyboardStep (knob.keyboardStep);
    }
}

void HalvornAudioProcessorEditor::offerHostMenu (ControlSlider& slider, const char* parameterId)
{
    // A host that has a menu for the parameter (VST3's automation, MIDI learn, ...) shows
    // it on a right-click; elsewhere the click goes to the slider as before.
    slider.onContextMenu = [this, parameter = audioProcessor.parameters.getParameter (parameterId)] (juce::Point<int> at) {
        auto* host = getHostContext();
        auto menu = host != nullptr ? host->getContextMenuForParameter (parameter) : nullptr;

        if (menu == nullptr)
            return false;

        menu->showNativeMenu (at);
        return true;
    };
}

void HalvornAudioProcessorEditor::addValueFields()
{
    // The shared look of the two value fields.
    static DragButtonLook sharedDragButtonLook;

    struct Field
    {
        TextSlider& slider;
        juce::Label& label;
        std::unique_ptr<SliderAttachment>& attachment;
        const char* id;
        const char* title;
        const char* caption;
        const char* parameter;
        const char* tooltip;
    };

    const Field fields[] = {
        { trimSlider, trimLabel, trimAttachment, "trim", "Trim", "Trim:", ParameterIds::trim,
          "Trim: adjusts the gain level before the Zero Guard" },
        { outSlider, outLabel, outAttachment, "out", "Out", "Out:", ParameterIds::out,
          "Out: adjusts the output gain level" },
    };

    for (const auto& field : fields)
    {
        field.slider.setLookAndFeel (&sharedDragButtonLook);
        field.slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        field.slider.setMouseDragSensitivity (500);
        field.slider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 60, 20);
        field.slider.setTextValueSuffix (" dB");
        addAndMakeVisible (field.slider);
        addAndMakeVisible (field.label);
        field.label.setText (field.caption, juce::dontSendNotification);
        field.label.attachToComponent (&field.slider, true);
        field.attachment = std::make_unique<SliderAttachment> (audioProcessor.parameters, field.parameter, field.slider);
        setControlTooltip (field.slider, field.label, field.tooltip);
        nameControl (field.slider, field.label, field.id, field.title, field.tooltip);
        offerHostMenu (field.slider, field.parameter);
        field.slider.setKeyboardStep (0.1);
    }
}

void HalvornAudioProcessorEditor::addToggles()
{
    gainCompensationButton.setButtonText ("Gain Compensation");
    gainCompensationButton.setComponentID ("gainCompensation");
    addAndMakeVisible (gainCompensationButton);
    gainCompensationAttachment = std::make_unique<ButtonAttachment> (audioProcessor.parameters,
                                                                     ParameterIds::gainCompensation,
                                                                     gainCompensationButton);
    gainCompensationButton.setTooltip ("Gain Compensation: adjusts output gain to match input gain");
    gainCompensationButton.setDescription (gainCompensationButton.getTooltip());

    // Show Output: shares one value with the meter; no parameter, not saved.
    showOutputButton.setButtonText ("Show Output");
    showOutputButton.setComponentID ("showOutput");
    showOutputButton.getToggleStateValue().referTo (meter.showOutput);
    addAndMakeVisible (showOutputButton);
    showOutputButton.setTooltip ("Show Output: shows the output waveform");
    showOutputButton.setDescription (showOutputButton.getTooltip());

    zeroGuardButton.setButtonText ("Zero Guard");
    zeroGuardButton.setComponentID ("zeroGuard");
    addAndMakeVisible (zeroGuardButton);
    zeroGuardAttachment = std::make_unique<ButtonAttachment> (audioProcessor.parameters,
                                                              ParameterIds::digitalClip,
                                                              zeroGuardButton);
    zeroGuardButton.setTooltip ("Zero Guard: enables hard clipping at 0 dB");
    zeroGuardButton.setDescription (zeroGuardButton.getTooltip());
}

void HalvornAudioProcessorEditor::addDisplaysAndPresets()
{
    plot.setComponentID ("plot");
    meter.setComponentID ("meter");
    presetBox.setComponentID ("presets");
    addAndMakeVisible (plot);
    addAndMakeVisible (meter);
    addAndMakeVisible (presetBox);

    presetBox.setTextWhenNothingSelected ("Select Preset");

    for (size_t i = 0; i < presets.size(); ++i)
        presetBox.addItem (juce::String (presets[i].name), (int) i + 1);

    presetBox.onChange = [this] { applySelectedPreset(); };
    updatePresetSelection();
    presetBox.setTooltip ("Presets: change the curve settings");
    presetBox.setDescription (presetBox.getTooltip());

    // The tooltip is a line of text over the window, with nothing painted behind it.
    tooltipWindow.setComponentID ("tooltip");
    tooltipWindow.setOpaque (false);
}

void HalvornAudioProcessorEditor::addLogos()
{
    // The buttons only display the logos: out of the keyboard's way and of the
    // accessibility tree, where they would be buttons that do nothing.
    const struct
    {
        juce::DrawableButton& button;
        std::unique_ptr<juce::Drawable>& drawable;
        const char* id;
        const void* data;
        int size;
    } logos[] = {
        { logoButton, logoDrawable, "logo", BinaryData::logo_svg, BinaryData::logo_svgSize },
        { productLogoButton, productLogoDrawable, "productLogo", BinaryData::product_logo_svg, BinaryData::product_logo_svgSize },
    };

    for (const auto& logo : logos)
    {
        logo.drawable = juce::Drawable::createFromImageData (logo.data, (size_t) logo.size);
        logo.button.setComponentID (logo.id);
        logo.button.setWantsKeyboardFocus (false);
        logo.button.setAccessible (false);
        addAndMakeVisible (logo.button);
        logo.button.setImages (logo.drawable.get());
    }
}

void HalvornAudioProcessorEditor::setKeyboardOrder()
{
    // Tab follows the layout: the top bar left to right, then the left half top to bottom
    // by where each control begins.
    juce::Component* const order[] = {
        &zeroGuardButton, &gainCompensationButton, &showOutputButton, &trimSlider, &outSlider,
        &sizeSlider, &shapeSlider, &gainSlider, &cropSlider, &presetBox
    };

    for (size_t i = 0; i < std::size (order); ++i)
        order[i]->setExplicitFocusOrder ((int) i + 1);

    // Keys pressed where no control has the focus (after a click on the background)
    // still reach keyPressed.
    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
}

bool HalvornAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();

    // With the focus on the editor itself (after a click on the background), Tab goes to
    // the first control, Shift+Tab to the last: JUCE would look for the editor's siblings.
    if (key.isKeyCode (juce::KeyPress::tabKey) && hasKeyboardFocus (false))
    {
        const auto controls = createKeyboardFocusTraverser()->getAllComponents (this);

        if (controls.empty())
            return false;

        (mods.isShiftDown() ? controls.back() : controls.front())->grabKeyboardFocus();
        return true;
    }

    if (! mods.isCommandDown() || mods.isAltDown())
        return false;

    const auto letter = juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode());

    if (letter == 'z')
        return mods.isShiftDown() ? history.redo() : history.undo();

    if (letter == 'y' && ! mods.isShiftDown())
        return history.redo();

    return false;
}

void HalvornAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2d2d4d), 0.0f, 25.0f,
                                             juce::Colour (0xff143c3c), 0.0f, 475.0f, false));
    g.fillAll();

    g.setColour (juce::Colour (0xff000000));
    g.fillRect (0, 0, getWidth(), 25);

    logoButton.setBounds (8, 0, 98, 25);
    productLogoButton.setBounds (getWidth() - 85, 0, 77, 25);

    g.setColour (juce::Colour (0x0dffffff));
    g.fillRect (449, 25, 1, 450);
}

void HalvornAudioProcessorEditor::resized()
{
    // Properties first: a slider lays out its knob and value box from them when its
    // bounds change.
    gainSlider.getProperties().set ("knobBounds", bounds (0, 0, 150, 150));
    gainSlider.getProperties().set ("textBoxBounds", bounds (0, 155, 150, 40));
    gainSlider.getProperties().set ("fontSize", 28.0);
    gainSlider.setBounds (225, 250, 150, 195);
    gainLabel.setBounds (225, 205, 150, 40);
    gainLabel.setFont (fontOfHeight (28.0f));

    const struct
    {
        ShadowSlider& slider;
        juce::Label& label;
        int y;
        int labelY;
    } smallKnobs[] = {
        { sizeSlider, sizeLabel, 85, 88 },
        { shapeSlider, shapeLabel, 185, 193 },
        { cropSlider, cropLabel, 285, 293 },
    };

    for (const auto& knob : smallKnobs)
    {
        knob.slider.getProperties().set ("knobBounds", bounds (80, 0, 70, 70));
        knob.slider.getProperties().set ("textBoxBounds", bounds (0, 32, 80, 30));
        knob.slider.getProperties().set ("fontSize", 20.0);
        knob.slider.setBounds (10, knob.y, 150, 70);
        knob.label.setBounds (10, knob.labelY, 80, 30);
        knob.label.setFont (fontOfHeight (22.0f));
    }

    zeroGuardButton.setBounds (180, 0, 95, 25);
    gainCompensationButton.setBounds (290, 0, 145, 25);
    showOutputButton.setBounds (450, 0, 105, 25);

    trimSlider.getProperties().set ("fontSize", 16.0);
    trimSlider.setBounds (615, 0, 55, 25);
    trimLabel.setFont (fontOfHeight (16.0f));

    outSlider.getProperties().set ("fontSize", 16.0);
    outSlider.setBounds (710, 0, 55, 25);
    outLabel.setFont (fontOfHeight (16.0f));

    plot.setBounds (200, 60, 200, 125);
    meter.setBounds (450, 25, 450, 450);
    presetBox.setBounds (25, 395, 200, 30);
}

void HalvornAudioProcessorEditor::updatePresetSelection()
{
    auto& parameters = audioProcessor.parameters;
    const auto size = plainValue (parameters, ParameterIds::size);
    const auto shape = plainValue (parameters, ParameterIds::shape);
    const auto crop = plainValue (parameters, ParameterIds::crop);

    for (size_t i = 0; i < presets.size(); ++i)
    {
        const auto& row = presets[i];

        if (std::abs (row.size - size) < 0.024f && std::abs (row.shape - shape) < 0.002f && std::abs (row.crop - crop) < 0.1f)
        {
            presetBox.setSelectedId ((int) i + 1, juce::dontSendNotification);
            return;
        }
    }

    presetBox.setSelectedId (0, juce::dontSendNotification);
}

void HalvornAudioProcessorEditor::applySelectedPreset()
{
    const auto id = presetBox.getSelectedId();

    if (id <= 0 || id > (int) presets.size())
        return;

    const auto& row = presets[(size_t) (id - 1)];
    const EditorHistory::Group oneStep (history);

    // One gesture per parameter the preset changes, so that a host's touch automation
    // and undo see the choice.
    const std::pair<ShadowSlider*, float> moves[] = { { &sizeSlider, row.size }, { &shapeSlider, row.shape }, { &cropSlider, row.crop } };

    for (const auto& [slider, value] : moves)
    {
        if (slider->getValue() == (double) value)
            continue;

        const juce::Slider::ScopedDragNotification gesture (*slider);
        slider->setValue ((double) value, juce::sendNotificationSync);
    }
}
}
