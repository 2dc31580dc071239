#pragma once

#include "plugin/HalvornAudioProcessor.h"

using namespace halvorn;

// Sets a parameter to a value in its own units (dB, percent, 0/1) as a host would, through
// the normalised value and the listeners.
inline void setPlain (HalvornAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    jassert (parameter != nullptr);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}
