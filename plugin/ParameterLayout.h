#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace halvorn
{
// The eight host-visible parameters with their ranges, defaults and value texts.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
}
