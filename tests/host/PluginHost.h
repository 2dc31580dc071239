#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// Loads a built plug-in bundle the way a DAW does: scan the file for its types, then
// create an instance of the first one.
struct LoadedPlugin
{
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String error;
};

LoadedPlugin loadPlugin (juce::AudioPluginFormat& format, const juce::String& bundlePath,
                         double sampleRate = 44100.0, int blockSize = 512);

// The plug-in's identity and parameters as a host sees them, one item per line.
juce::String describePlugin (const LoadedPlugin& plugin);
