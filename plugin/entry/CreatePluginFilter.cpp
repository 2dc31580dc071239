#include "ui/HalvornPlugin.h"

using namespace halvorn;

// The framework's plug-in clients build every instance through this function. Only the
// plug-in formats compile this file, so only they link the editor.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new HalvornPlugin();
}
