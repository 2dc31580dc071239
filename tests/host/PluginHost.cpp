/*
 * Scans a bundle, creates an instance of the first plug-in type found, and turns a loaded plug-in
 * into readable text. Failure is reported through the returned struct, not by an exception: the
 * instance stays null and the error text says why.
 */
#include "PluginHost.h"

LoadedPlugin loadPlugin (juce::AudioPluginFormat& format, const juce::String& bundlePath,
                         double sampleRate, int blockSize)
{
    LoadedPlugin result;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundlePath);

    if (types.isEmpty())
    {
        result.error = "no plug-in found in " + bundlePath;
        return result;
    }

    // The description is copied because the array deletes its entries when this function returns.
    result.description = *types.getFirst();
    // The format writes its own message into the error field if creation fails, so callers should
    // check the instance before using it.
    result.instance = format.createInstanceFromDescription (result.description, sampleRate, blockSize, result.error);
    return result;
}

juce::String describePlugin (const LoadedPlugin& plugin)
{
    const auto& d = plugin.description;
    juce::StringArray lines;
    lines.add ("Format:     " + d.pluginFormatName);
    lines.add ("Name:       " + d.name);
    lines.add ("Vendor:     " + d.manufacturerName);
    lines.add ("Version:    " + d.version);
    lines.add ("Category:   " + d.category);
    lines.add ("Channels:   " + juce::String (d.numInputChannels) + " in, " + juce::String (d.numOutputChannels) + " out");

    // Without an instance the text ends after the channel counts, which come from the scan alone.
    if (auto* instance = plugin.instance.get())
    {
        lines.add ("Latency:    " + juce::String (instance->getLatencySamples()) + " samples");
        lines.add ("Programs:   " + juce::String (instance->getNumPrograms()));

        for (int i = 0; i < instance->getNumPrograms(); ++i)
            lines.add ("  " + juce::String (i) + "  \"" + instance->getProgramName (i) + "\"");

        lines.add ("Parameters:");

        for (auto* parameter : instance->getParameters())
            lines.add ("  " + juce::String (parameter->getParameterIndex()) + "  " + parameter->getName (64).paddedRight (' ', 20) + parameter->getCurrentValueAsText());
    }

    return lines.joinIntoString ("\n");
}
