#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace halvorn
{
// JUCE lists ALSA before JACK, so a Standalone left to itself opens ALSA even when a JACK
// server (or PipeWire's JACK) runs. Before the devices open, this points the saved audio
// set-up at JACK when a JACK server answers, unless the user picked another device type
// in the audio settings: that choice is remembered by rememberChosenDeviceType.
void preferJackWhenItRuns (juce::PropertySet& settings);

// Called on quitting with the device type in use: if the user switched types during
// the session, the new type counts as their choice from now on.
void rememberChosenDeviceType (juce::PropertySet& settings, const juce::String& typeAtStart, const juce::String& typeInUse);
}

namespace halvorn
{
// While no device is open: looks again for one (a running JACK server first, then the
// device type in use) and opens the first it finds with its default devices. True if a
// device is open afterwards.
bool openADeviceIfOneAppeared (juce::AudioDeviceManager& devices);
}
