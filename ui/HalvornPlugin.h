#pragma once

#include "plugin/HalvornAudioProcessor.h"

namespace halvorn
{
// The processor as the plug-in formats load it: the audio processor with its editor.
class HalvornPlugin final : public HalvornAudioProcessor
{
public:
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
};
}
