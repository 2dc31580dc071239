#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/DropShadow.h"

namespace halvorn
{
/** The editor's small picture of the transfer curve: input level across (-12 ... +12 dB),
    output level up (-12 ... +3 dB), drawn as a glowing line on a rounded panel.

    It polls "size", "shape" and "crop" once per display frame (riding on the window's own
    frame clock, so an idle editor wakes no extra thread) and repaints only when one of
    them has changed; the curve is evaluated with makeClipSettings/clipSample, so what is drawn is
    what the audio path applies.
*/
class Plot : public juce::Component
{
public:
    explicit Plot (juce::AudioProcessorValueTreeState& parameters);
    ~Plot() override;

    void paint (juce::Graphics&) override;

    /** Polls the three curve parameters; repaints the whole component if any changed. */
    void pollParameters();

    /** What a screen reader reads as the curve's value: its knee and clip levels in dB of
        input, from the parameters' current values.
    */
    juce::String getLevelsText() const;

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    juce::AudioProcessorValueTreeState& parameters;
    float cropPercent = 0.0f;    // "crop", percent
    float sizeDb = 0.0f;         // "size", dB
    float shapeParameter = 0.0f; // "shape"
    DropShadow shadow { juce::Colour (0x8030c1ff), 10.0f, { 0.0f, 0.0f } };
    juce::VBlankAttachment vBlank { this, [this] { pollParameters(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Plot)
};
}
