/*
 * Carries settings between the command line and the processor's parameters, in both directions.
 * apply() first parses every parameter option and looks up the preset, then loads the state, then
 * sets the preset's values and last the parsed options, so a later source overrides an earlier
 * one. The functions that report settings read them back from the processor they are given, which
 * is the only state the calls share. Flags, units and help words come from a table here, while
 * ranges and defaults are asked of the parameters themselves.
 */
#include "render/ProcessorSettings.h"

#include "plugin/HalvornAudioProcessor.h"
#include "plugin/ParameterIds.h"
#include "plugin/Presets.h"
#include "plugin/StateReader.h"
#include "render/Platform.h"
#include "render/RenderError.h"

#include <cmath>
#include <cstdlib>

namespace halvorn
{
namespace
{
    struct ParameterFlag
    {
        const char* id;
        const char* flag;
        // Stands for the value in the help, as DB does in "--gain DB".
        const char* valueName;
        // Empty when the value has no unit; the help and the error messages then leave the unit
        // out.
        const char* unit;
        const char* meaning;
    };

    // Needs a row for each identifier in ParameterIds::all, because asOptions() and
    // parameterHelp() look up a flag for every one of them. A flag may differ from its identifier,
    // as --zero-guard does, but then parameterIdForFlag() in RenderOptions.cpp has to know it too.
    const ParameterFlag parameterFlags[] = {
        { ParameterIds::gain, "--gain", "DB", "dB", "input gain" },
        { ParameterIds::shape, "--shape", "X", "", "bend of the curve above the knee" },
        { ParameterIds::size, "--size", "DB", "dB", "width of the soft knee (the plug-in's Soft)" },
        { ParameterIds::crop, "--crop", "PERCENT", "%", "share of the knee clipped hard (Hard)" },
        { ParameterIds::gainCompensation, "--gain-compensation", "on|off", "", "divide the input gain and trim back out" },
        { ParameterIds::trim, "--trim", "DB", "dB", "output trim, before Zero Guard" },
        { ParameterIds::digitalClip, "--zero-guard", "on|off", "", "limit to +-0.99999 after the trim" },
        { ParameterIds::out, "--out", "DB", "dB", "output gain" },
    };

    // An identifier without a row trips the assertion in a debug build; otherwise the first row is
    // returned, so a new parameter must get its row in the table.
    const ParameterFlag& flagFor (const juce::String& id)
    {
        for (const auto& flag : parameterFlags)
            if (id == flag.id)
                return flag;

        jassertfalse;
        return parameterFlags[0];
    }

    // The parameter's class decides how its value is parsed and printed: on or off for a bool
    // parameter, a number for the others.
    bool isSwitch (juce::RangedAudioParameter& parameter)
    {
        return dynamic_cast<juce::AudioParameterBool*> (&parameter) != nullptr;
    }

    // The identifier must be one the processor's layout declares, since nothing but the debug
    // assertion stands before the dereference. The parameter stays the processor's own.
    juce::RangedAudioParameter& parameterFor (HalvornAudioProcessor& processor, const juce::String& id)
    {
        auto* parameter = processor.parameters.getParameter (id);
        jassert (parameter != nullptr);
        return *parameter;
    }

    // getValue() is normalised to 0..1, so it is mapped back through the parameter's range to
    // plain units such as dB.
    float plainValue (juce::RangedAudioParameter& parameter)
    {
        return parameter.convertFrom0to1 (parameter.getValue());
    }

    // As many decimals as the value needs, up to four: 3.34f reads "3.34", not "3.3399999".
    juce::String formatNumber (float value)
    {
        auto text = juce::String (value, 4);

        // Zeros go first and the bare point after them: "12.0000" becomes "12." and then "12".
        // Without a point the zeros would be part of the number, and "100" would shrink to "1".
        if (text.containsChar ('.'))
            text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");

        // A tiny negative value such as -0.00001 prints as "-0.0000" and is trimmed to "-0", so
        // its sign is dropped here.
        return text == "-0" ? juce::String ("0") : text;
    }

    juce::String describeRange (const juce::RangedAudioParameter& parameter, const ParameterFlag& flag)
    {
        const auto& range = parameter.getNormalisableRange();
        auto text = formatNumber (range.start) + " to " + formatNumber (range.end);
        return juce::String (flag.unit).isEmpty() ? text : text + " " + flag.unit;
    }

    // Plain values go through the normalised value a host would send, so a rendered file
    // sounds exactly like the plug-in set to the same numbers in a host.
    void setPlainValue (juce::RangedAudioParameter& parameter, float value)
    {
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
    }

    // Returns the plain value and sets nothing, so apply() can still stop before the processor has
    // changed. Errors name the flag as it was typed, not the one in the table.
    float parseValue (juce::RangedAudioParameter& parameter, const RenderOptions::ParameterValue& given)
    {
        const auto& flag = flagFor (given.id);
        const auto text = given.text.trim();

        if (isSwitch (parameter))
        {
            const auto word = text.toLowerCase();

            if (word == "on" || word == "true" || word == "yes" || word == "1")
                return 1.0f;

            if (word == "off" || word == "false" || word == "no" || word == "0")
                return 0.0f;

            throw usageError (given.flag.toStdString() + " takes on or off, not \"" + given.text.toStdString() + "\"");
        }

        const auto utf8 = text.toStdString();
        char* end = nullptr;
        const auto value = std::strtod (utf8.c_str(), &end);

        // strtod stops at the first character it cannot use, so "3dB" leaves end short of the
        // text's end and is refused. It also accepts "inf" and "nan"; NaN would slip through the
        // range check below, where both comparisons are false for it.
        if (utf8.empty() || end != utf8.c_str() + utf8.size() || ! std::isfinite (value))
            throw usageError (given.flag.toStdString() + " takes a number" + (juce::String (flag.unit).isEmpty() ? "" : " in " + std::string (flag.unit)) + ", not \"" + given.text.toStdString() + "\"");

        const auto& range = parameter.getNormalisableRange();

        // Both ends of the range are allowed, and a value beyond them is refused, not clamped.
        if (value < range.start || value > range.end)
            throw usageError (given.flag.toStdString() + " " + utf8 + " is out of range: " + given.id.toStdString() + " takes " + describeRange (parameter, flag).toStdString());

        return (float) value;
    }

    // Every failure here carries exit code 1, as a fault of the file, unlike the usage errors
    // thrown by parseValue() and findPreset().
    void loadState (const juce::File& file, HalvornAudioProcessor& processor)
    {
        const auto name = file.getFullPathName().toStdString();

        if (! file.existsAsFile())
            throw RenderError ("--state: " + name + (file.isDirectory() ? " is a directory" : " does not exist"));

        // A device or a pipe states no size (/dev/zero would be read for ever), and a regular
        // file's stated size may be wrong (those in /proc state 0), so the read itself stops
        // one byte past the largest state there can be.
        if (! Platform::isRegularFile (file))
            throw RenderError ("--state: " + name + " is not a regular file");

        // 1 << 24 is 16,777,216 bytes, so both the limit plus one and the blob's size fit an int.
        constexpr int maxStateBytes = 1 << 24;
        juce::FileInputStream stream (file);
        juce::MemoryBlock blob;

        if (! stream.openedOk())
            throw RenderError ("--state: cannot read " + name);

        // A file of exactly 16 MiB reads 16,777,216 bytes and passes; a longer one yields
        // 16,777,217 and is refused without its rest being read.
        if (stream.readIntoMemoryBlock (blob, maxStateBytes + 1) > (size_t) maxStateBytes)
            throw RenderError ("--state: " + name + " is larger than any Halvorn state (16 MiB)");

        // The processor ignores a blob it cannot read, as a plug-in must; here that would
        // render with settings nobody asked for.
        if (! StateReader::apply (blob.getData(), (int) blob.getSize(), processor.parameters))
            throw RenderError ("--state: " + name + " is not a Halvorn state (expected the blob a host stores, as --save-state writes it)");
    }

    // Case is ignored. The result refers to the entry in the presets table, so apply() can keep
    // its address.
    const Preset& findPreset (const juce::String& name)
    {
        for (const auto& preset : presets)
            if (name.equalsIgnoreCase (juce::String (preset.name)))
                return preset;

        throw usageError ("unknown preset \"" + name.toStdString() + "\": the presets are " + ProcessorSettings::presetNames().toStdString());
    }
}

namespace ProcessorSettings
{
    void apply (const RenderOptions& options, HalvornAudioProcessor& processor)
    {
        // Everything is read and checked before anything is set, so the order of the
        // checks never depends on the order of the options.
        std::vector<std::pair<juce::RangedAudioParameter*, float>> values;

        for (const auto& given : options.parameterValues)
        {
            auto& parameter = parameterFor (processor, given.id);
            values.emplace_back (&parameter, parseValue (parameter, given));
        }

        // An unknown name throws here, before loadState() has touched the processor.
        const auto* preset = options.preset ? &findPreset (*options.preset) : nullptr;

        if (options.stateFile)
            loadState (*options.stateFile, processor);

        // A preset sets these three parameters only; the others keep what the state or the
        // processor already had.
        if (preset != nullptr)
        {
            setPlainValue (parameterFor (processor, ParameterIds::size), preset->size);
            setPlainValue (parameterFor (processor, ParameterIds::shape), preset->shape);
            setPlainValue (parameterFor (processor, ParameterIds::crop), preset->crop);
        }

        // The values are set in the order given, so "--gain 3 --gain 6" ends with a gain of 6.
        for (const auto& [parameter, value] : values)
            setPlainValue (*parameter, value);
    }

    juce::MemoryBlock saveState (HalvornAudioProcessor& processor)
    {
        juce::MemoryBlock blob;
        processor.getStateInformation (blob);
        return blob;
    }

    // Lists every parameter, those at their defaults included, as pairs such as "--gain 3.5" or
    // "--zero-guard on". Numbers carry at most four decimals.
    juce::String asOptions (HalvornAudioProcessor& processor)
    {
        juce::StringArray words;

        for (const auto* id : ParameterIds::all)
        {
            auto& parameter = parameterFor (processor, id);
            const auto value = plainValue (parameter);
            words.add (juce::String (flagFor (id).flag) + " " + (isSwitch (parameter) ? juce::String (value > 0.5f ? "on" : "off") : formatNumber (value)));
        }

        return words.joinIntoString (" ");
    }

    juce::var asJson (HalvornAudioProcessor& processor)
    {
        // The var returned below shares ownership by reference count, so the object is not deleted
        // here.
        auto* object = new juce::DynamicObject();

        for (const auto* id : ParameterIds::all)
        {
            auto& parameter = parameterFor (processor, id);
            const auto value = plainValue (parameter);

            // Numbers take the detour through text so that 3.34f is stored as the double 3.34;
            // converted directly it would be about 3.33999991.
            if (isSwitch (parameter))
                object->setProperty (id, value > 0.5f);
            else
                object->setProperty (id, formatNumber (value).getDoubleValue());
        }

        return juce::var (object);
    }

    // Serves both the help and the error for an unknown preset. The quotes show where each name
    // begins and ends in the list.
    juce::String presetNames()
    {
        juce::StringArray names;

        for (const auto& preset : presets)
            names.add ("\"" + juce::String (preset.name) + "\"");

        return names.joinIntoString (", ");
    }

    // Builds a processor of its own just to read ranges and defaults from its layout, so the help
    // needs no numbers typed in here.
    juce::String parameterHelp()
    {
        HalvornAudioProcessor processor;
        juce::String text;

        for (const auto* id : ParameterIds::all)
        {
            auto& parameter = parameterFor (processor, id);
            const auto& flag = flagFor (id);
            // The default is stored normalised and has to be converted before it can be shown in
            // plain units.
            const auto defaultValue = parameter.convertFrom0to1 (parameter.getDefaultValue());
            const auto left = "  " + juce::String (flag.flag) + " " + flag.valueName;

            // "  --gain DB" has 11 characters and is padded to 30, the column where the texts in
            // RenderOptions::usage() start as well.
            text << left.paddedRight (' ', 30) << flag.meaning;

            if (isSwitch (parameter))
                text << " (default " << (defaultValue > 0.5f ? "on" : "off") << ")\n";
            else
                text << ", " << describeRange (parameter, flag) << " (default " << formatNumber (defaultValue) << ")\n";
        }

        return text;
    }

    int latencySamples()
    {
        return HalvornAudioProcessor::latencySamples;
    }
}
}
