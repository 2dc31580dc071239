#pragma once

#include "render/RenderOptions.h"

namespace halvorn
{
class HalvornAudioProcessor;

/** The bridge between the command line and the processor's parameters. Ranges and
    defaults come from the processor's own parameter layout; this only adds the flag
    names, units and words the command line uses.
*/
namespace ProcessorSettings
{
    /** Loads --state, then the --preset row, then each parameter option in the order given.
        Throws a usage RenderError for a value that is not a number or not in range, an
        unknown preset, or a state file that is not a Halvorn state.
    */
    void apply (const RenderOptions& options, HalvornAudioProcessor& processor);

    /** The blob a host would store for the processor's current settings. */
    juce::MemoryBlock saveState (HalvornAudioProcessor& processor);

    /** The current settings as command-line options that reproduce them. */
    juce::String asOptions (HalvornAudioProcessor& processor);

    /** The current settings, keyed by parameter identifier: numbers in plain units and
        booleans for the two switches.
    */
    juce::var asJson (HalvornAudioProcessor& processor);

    juce::String presetNames();
    juce::String parameterHelp();
    int latencySamples();
}
}
