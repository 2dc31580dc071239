#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace halvorn
{
/** Restores the parameters from a state blob: the one reader behind both a host's
    setStateInformation and halvorn-render's --state, so that the tool applies exactly what
    the plug-in applies.

    A blob is JUCE's binary XML frame (a magic number, the text's length, the text). Its
    text is parsed only when StateText finds it safe to parse; the parsed tree is then
    rebuilt into one that holds nothing but a value for each parameter it names, every
    value a finite number inside the parameter's range, and that tree replaces the state.

    Returns true when it applied a state, and false, leaving the state and every parameter
    as they were, when the blob holds none: no bytes, a frame that is not JUCE's, or text
    that is unsafe to parse or is not XML. Any tree that parses is applied, as the value
    tree state applies one: the parameters it does not name go back to their defaults.
*/
namespace StateReader
{
    bool apply (const void* data, int sizeInBytes, juce::AudioProcessorValueTreeState& parameters);
}
}
