#include "render/RenderOptions.h"

#include "plugin/ParameterIds.h"
#include "render/ProcessorSettings.h"
#include "render/RenderError.h"

namespace
{
    std::string quoted (const juce::String& text)
    {
        return ("\"" + text + "\"").toStdString();
    }

    // "--zero-guard", "--digital-clip" and "--digital_clip" all name "digital_clip".
    std::optional<juce::String> parameterIdForFlag (const juce::String& flag)
    {
        const auto name = flag.substring (2).replaceCharacter ('-', '_');

        if (name == "zero_guard")
            return juce::String (ParameterIds::digitalClip);

        for (const auto* id : ParameterIds::all)
            if (name == id)
                return juce::String (id);

        return std::nullopt;
    }

    juce::File fileArgument (const juce::String& text, const juce::String& what)
    {
        if (text.isEmpty())
            throw usageError (what.toStdString() + " is an empty file name");

        return juce::File::getCurrentWorkingDirectory().getChildFile (text);
    }

    int integerArgument (const juce::String& flag, const juce::String& text)
    {
        const auto trimmed = text.trim();

        if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789") || trimmed.length() > 9)
            throw usageError (flag.toStdString() + " takes a whole number, not " + quoted (text));

        return trimmed.getIntValue();
    }
}

RenderOptions RenderOptions::parse (const juce::StringArray& arguments)
{
    RenderOptions options;
    juce::StringArray files;

    for (int i = 0; i < arguments.size(); ++i)
    {
        auto argument = arguments[i];
        std::optional<juce::String> inlineValue;

        if (argument.startsWith ("--") && argument.containsChar ('='))
        {
            inlineValue = argument.fromFirstOccurrenceOf ("=", false, false);
            argument = argument.upToFirstOccurrenceOf ("=", false, false);
        }

        // Every option that takes a value takes the next argument whatever it looks like,
        // so "--shape -0.3" reads -0.3 as the value.
        auto value = [&]() -> juce::String
        {
            if (inlineValue)
                return *inlineValue;

            if (i + 1 >= arguments.size())
                throw usageError (argument.toStdString() + " needs a value");

            return arguments[++i];
        };

        auto noValue = [&]
        {
            if (inlineValue)
                throw usageError (argument.toStdString() + " takes no value");
        };

        if (argument == "--help" || argument == "-h")                { noValue(); options.showHelp = true; }
        else if (argument == "--version")                             { noValue(); options.showVersion = true; }
        else if (argument == "--keep-latency")                        { noValue(); options.keepLatency = true; }
        else if (argument == "--json")                                { noValue(); options.json = true; }
        else if (argument == "--overwrite")                           { noValue(); options.overwrite = true; }
        else if (argument == "--preset")                              { options.preset = value(); }
        else if (argument == "--state")                               { options.stateFile = fileArgument (value(), "--state"); }
        else if (argument == "--save-state")                          { options.saveStateFile = fileArgument (value(), "--save-state"); }
        else if (argument == "--make-demo")                           { options.demoFile = fileArgument (value(), "--make-demo"); }
        else if (argument == "--block")
        {
            options.blockSize = integerArgument (argument, value());

            if (options.blockSize < 1 || options.blockSize > maxBlockSize)
                throw usageError ("--block " + std::to_string (options.blockSize) + " is out of range: it takes 1 to "
                                  + std::to_string (maxBlockSize) + " samples");
        }
        else if (argument == "--bits")
        {
            const auto bits = integerArgument (argument, value());

            if (bits != 24 && bits != 32)
                throw usageError ("--bits takes 24 (PCM) or 32 (float), not " + std::to_string (bits));

            options.bits = bits;
        }
        else if (argument.startsWith ("--"))
        {
            const auto id = parameterIdForFlag (argument);

            if (! id)
                throw usageError ("unknown option " + argument.toStdString() + " (see --help)");

            options.parameterValues.push_back ({ *id, argument, value() });
        }
        else if (argument.startsWith ("-") && argument.length() > 1)
        {
            throw usageError ("unknown option " + argument.toStdString() + " (see --help)");
        }
        else
        {
            files.add (argument);
        }
    }

    if (options.showHelp || options.showVersion)
        return options;

    if (options.demoFile)
    {
        if (! files.isEmpty() || ! options.parameterValues.empty() || options.preset || options.stateFile || options.saveStateFile)
            throw usageError ("--make-demo FILE takes no other files or settings");

        return options;
    }

    if (files.size() == 2)
    {
        options.input = fileArgument (files[0], "IN");
        options.output = fileArgument (files[1], "OUT");
    }
    else if (! (files.isEmpty() && options.saveStateFile))
    {
        throw usageError (files.isEmpty() ? "missing IN and OUT (see --help)"
                                          : files.size() == 1 ? "missing OUT after " + quoted (files[0]) + " (see --help)"
                                                              : "too many files: expected IN and OUT (see --help)");
    }

    return options;
}

juce::String RenderOptions::usage()
{
    juce::String text;
    text << "Usage: halvorn-render IN OUT [options]\n"
            "       halvorn-render --save-state FILE [settings]\n"
            "       halvorn-render --make-demo FILE\n"
            "\n"
            "Renders IN through Halvorn's clipper into OUT, as the plug-in would play it in a host.\n"
            "IN is WAV, AIFF or FLAC, mono or stereo, at any sample rate. OUT is written in the format\n"
            "its extension names (.wav, .aif or .aiff, .flac) at IN's rate and channel count.\n"
            "\n"
            "Settings, applied in this order: --state, then --preset, then the parameter options.\n"
            "  --state FILE                a state blob as a host stores it (see --save-state)\n"
            "  --preset NAME               one of " << ProcessorSettings::presetNames() << "\n"
         << ProcessorSettings::parameterHelp()
         << "  --save-state FILE           also write the settings as the state blob a host would store\n"
            "\n"
            "Output:\n"
            "  --bits 24|32                24-bit PCM or 32-bit float. Default: 32 when IN holds floating-point\n"
            "                              samples and OUT's format can too (WAV, AIFF), else 24. FLAC: 24 only\n"
            "  --keep-latency              keep the processor's latency of " << ProcessorSettings::latencySamples()
         << " samples at the start, as a host\n"
            "                              without delay compensation plays it; OUT is then that much longer\n"
            "                              than IN. By default OUT lines up with IN sample for sample\n"
            "  --block N                   render in host blocks of N samples, 1 to " << maxBlockSize << " (default "
         << defaultBlockSize << ")\n"
            "  --overwrite                 allow OUT to be IN\n"
            "  --json                      print the report as JSON on stdout instead of text on stderr\n"
            "\n"
            "  --make-demo FILE            write the demo signal: drum hits over a sine sweep, 10 s, stereo, 44.1 kHz\n"
            "  --help, --version\n"
            "\n"
            "Exit status: 0 done, 1 a file could not be read or written, 2 a bad command line,\n"
            "130 interrupted. On any failure nothing is written and an existing OUT is left as it was.\n";
    return text;
}
