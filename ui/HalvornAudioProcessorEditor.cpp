#include "ui/HalvornAudioProcessorEditor.h"

#include "BinaryData.h"
#include "plugin/JuceCompat.h"
#include "plugin/ParameterIds.h"
#include "plugin/Presets.h"
#include "ui/BaseLook.h"
#include "ui/DragButtonLook.h"

#include <cmath>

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
}

HalvornAudioProcessorEditor::HalvornAudioProcessorEditor (HalvornAudioProcessor& p)
    : juce::AudioProcessorEditor (&p),
      audioProcessor (p),
      plot (p.parameters),
      meter (p)
{
    // Fixed size; this lays everything out at once (resized() only sets bounds,
    // properties and fonts).
    setSize (900, 475);

    // The shared look, the framework-wide default from here on.
    static BaseLook sharedBaseLook;
    juce::LookAndFeel::setDefaultLookAndFeel (&sharedBaseLook);
    // JUCE caches typefaces by name: forget any resolved before BaseLook was installed.
    juce::Typeface::clearTypefaceCache();

    struct Knob
    {
        ShadowSlider& slider;
        juce::Label& label;
        std::unique_ptr<SliderAttachment>& attachment;
        juce::Slider::TextEntryBoxPosition textBox;
        const char* suffix;
        const char* caption;
        const char* parameter;
        bool matchesPresets;
        const char* tooltip;
    };

    const Knob knobs[] = {
        { gainSlider, gainLabel, gainAttachment, juce::Slider::TextBoxBelow, " dB", "GAIN",
          ParameterIds::gain, false, "Gain: adjusts the input gain level" },
        { shapeSlider, shapeLabel, shapeAttachment, juce::Slider::TextBoxLeft, nullptr, "SHAPE",
          ParameterIds::shape, true, "Shape: adjusts curve from sharp to gentle" },
        { sizeSlider, sizeLabel, sizeAttachment, juce::Slider::TextBoxLeft, " dB", "SOFT",
          ParameterIds::size, true, "Soft: adjusts the softness of the curve" },
        { cropSlider, cropLabel, cropAttachment, juce::Slider::TextBoxLeft, "%", "HARD",
          ParameterIds::crop, true, "Hard: adds hard clipping" },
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
    }

    // The shared look of the two value fields.
    static DragButtonLook sharedDragButtonLook;

    struct Field
    {
        TextSlider& slider;
        juce::Label& label;
        std::unique_ptr<SliderAttachment>& attachment;
        const char* caption;
        const char* parameter;
        const char* tooltip;
    };

    const Field fields[] = {
        { trimSlider, trimLabel, trimAttachment, "Trim:", ParameterIds::trim,
          "Trim: adjusts the gain level before the Zero Guard" },
        { outSlider, outLabel, outAttachment, "Out:", ParameterIds::out,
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
    }

    gainCompensationButton.setButtonText ("Gain Compensation");
    addAndMakeVisible (gainCompensationButton);
    gainCompensationAttachment = std::make_unique<ButtonAttachment> (audioProcessor.parameters,
                                                                     ParameterIds::gainCompensation,
                                                                     gainCompensationButton);
    gainCompensationButton.setTooltip ("Gain Compensation: adjusts output gain to match input gain");

    // Show Output: shares one value with the meter; no parameter, not saved.
    showOutputButton.setButtonText ("Show Output");
    showOutputButton.getToggleStateValue().referTo (meter.showOutput);
    addAndMakeVisible (showOutputButton);
    showOutputButton.setTooltip ("Show Output: shows the output waveform");

    zeroGuardButton.setButtonText ("Zero Guard");
    addAndMakeVisible (zeroGuardButton);
    zeroGuardAttachment = std::make_unique<ButtonAttachment> (audioProcessor.parameters,
                                                              ParameterIds::digitalClip,
                                                              zeroGuardButton);
    zeroGuardButton.setTooltip ("Zero Guard: enables hard clipping at 0 dB");

    // The displays and the preset selector.
    addAndMakeVisible (plot);
    addAndMakeVisible (meter);
    addAndMakeVisible (presetBox);

    presetBox.setTextWhenNothingSelected ("Select Preset");

    for (size_t i = 0; i < presets.size(); ++i)
        presetBox.addItem (juce::String (presets[i].name), (int) i + 1);

    presetBox.onChange = [this] { applySelectedPreset(); };
    updatePresetSelection();
    presetBox.setTooltip ("Presets: change the curve settings");

    // The tooltip is a line of text over the window, with nothing painted behind it.
    tooltipWindow.setOpaque (false);

    // The logos; the buttons only display them.
    logoDrawable = juce::Drawable::createFromImageData (BinaryData::logo_svg, (size_t) BinaryData::logo_svgSize);
    addAndMakeVisible (logoButton);
    logoButton.setImages (logoDrawable.get());

    productLogoDrawable = juce::Drawable::createFromImageData (BinaryData::product_logo_svg,
                                                               (size_t) BinaryData::product_logo_svgSize);
    addAndMakeVisible (productLogoButton);
    productLogoButton.setImages (productLogoDrawable.get());
}

// Members go in reverse order; the default look-and-feel stays set and the shared looks
// are not touched (they outlive every editor).
HalvornAudioProcessorEditor::~HalvornAudioProcessorEditor() = default;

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
    sizeSlider.setValue ((double) row.size, juce::sendNotificationAsync);
    shapeSlider.setValue ((double) row.shape, juce::sendNotificationAsync);
    cropSlider.setValue ((double) row.crop, juce::sendNotificationAsync);
}
}
