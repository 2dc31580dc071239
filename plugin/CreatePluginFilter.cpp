#include "plugin/HalvornAudioProcessor.h"

using namespace halvorn;

// The framework's plug-in clients build every instance through this function.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new HalvornAudioProcessor();
}
