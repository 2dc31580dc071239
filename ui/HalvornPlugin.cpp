/*
 * Gives the host a newly allocated editor bound to this processor per request.
 */
#include "ui/HalvornPlugin.h"

#include "ui/HalvornAudioProcessorEditor.h"

namespace halvorn
{
juce::AudioProcessorEditor* HalvornPlugin::createEditor()
{
    return new HalvornAudioProcessorEditor (*this);
}

bool HalvornPlugin::hasEditor() const
{
    return true;
}
}
