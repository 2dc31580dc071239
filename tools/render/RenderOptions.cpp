#include "render/RenderOptions.h"

#include "plugin/ParameterIds.h"
#include "render/ProcessorSettings.h"
#include "render/RenderError.h"

#include <cmath>
#include <cstdlib>

namespace halvorn
{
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

    std::optional<double> numberArgument (const juce::String& text)
    {
        const auto utf8 = text.trim().toStdString();
        char* end = nullptr;
        const auto number = std::strtod (utf8.c_str(), &end);

        if (utf8.empty() || end != utf8.c_str() + utf8.size() || ! std::isfinite (number))
            return std::nullopt;

        return number;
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
        auto value = [&]() -> juce::String {
            if (inlineValue)
                return *inlineValue;

            if (i + 1 >= arguments.size())
                throw usageError (argument.toStdString() + " needs a value");

            return arguments[++i];
        };

        auto noValue = [&] {
            if (inlineValue)
                throw usageError (argument.toStdString() + " takes no value");
        };

        // What a batch passes on to the process of each file: everything but the files
        // and the batch's own options.
        const auto firstOfOption = i;
        auto passOn = [&] {
            for (int k = firstOfOption; k <= i; ++k)
                options.perFileArguments.add (arguments[k]);
        };

        if (argument == "--help" || argument == "-h")
        {
            noValue();
            options.showHelp = true;
        }
        else if (argument == "--version")
        {
            noValue();
            options.showVersion = true;
        }
        else if (argument == "--keep-latency")
        {
            noValue();
            options.keepLatency = true;
            passOn();
        }
        else if (argument == "--json")
        {
            noValue();
            options.json = true;
        }
        else if (argument == "--overwrite")
        {
            noValue();
            options.overwrite = true;
            passOn();
        }
        else if (argument == "--preset")
        {
            options.preset = value();
            passOn();
        }
        else if (argument == "--state")
        {
            options.stateFile = fileArgument (value(), "--state");
            passOn();
        }
        else if (argument == "--save-state")
        {
            options.saveStateFile = fileArgument (value(), "--save-state");
        }
        else if (argument == "--make-demo")
        {
            options.demoFile = fileArgument (value(), "--make-demo");
        }
        else if (argument == "--delta")
        {
            options.deltaFile = fileArgument (value(), "--delta");
        }
        else if (argument == "--output-dir")
        {
            options.outputDirectory = fileArgument (value(), "--output-dir");
        }
        else if (argument == "--format")
        {
            const auto text = value();
            AudioFileFormats::Kind kind;

            if (! AudioFileFormats::kindForExtension (text, kind))
                throw usageError ("--format takes one of " + AudioFileFormats::writableExtensions().toStdString() + ", not " + quoted (text));

            options.batchFormat = kind;
        }
        else if (argument == "-j" || argument == "--jobs" || (argument.startsWith ("-j") && argument.substring (2).containsOnly ("0123456789")))
        {
            // "-j 4", "--jobs 4" and "-j4" alike.
            const auto flag = argument.startsWith ("--") ? argument : juce::String ("-j");
            options.jobs = integerArgument (flag, argument.length() > 2 && ! argument.startsWith ("--") ? argument.substring (2) : value());

            if (options.jobs < 1 || options.jobs > 1024)
                throw usageError (flag.toStdString() + " takes 1 to 1024 processes, not " + std::to_string (options.jobs));
        }
        else if (argument == "--target-lufs")
        {
            const auto text = value();
            const auto trimmed = text.trim();
            const auto utf8 = trimmed.toStdString();
            char* end = nullptr;
            const auto number = std::strtod (utf8.c_str(), &end);

            if (utf8.empty() || end != utf8.c_str() + utf8.size() || ! std::isfinite (number))
                throw usageError ("--target-lufs takes a loudness in LUFS, such as -14, not " + quoted (text));

            if (number < -70.0 || number > 0.0)
                throw usageError ("--target-lufs " + trimmed.toStdString() + " is out of range: it takes -70 to 0 LUFS");

            options.targetLufs = number;
            passOn();
        }
        else if (argument == "--true-peak-ceiling")
        {
            const auto text = value();
            const auto number = numberArgument (text);

            if (! number)
                throw usageError ("--true-peak-ceiling takes a level in dBTP, such as -1, not " + quoted (text));

            if (*number > 0.0 || *number < lowestCeilingDb)
                throw usageError ("--true-peak-ceiling " + text.trim().toStdString() + " is out of range: it takes -20 to 0 dBTP");

            options.truePeakCeilingDb = number;
            passOn();
        }
        else if (argument == "--album-gain")
        {
            // How a batch hands each file the album's gain; not for people.
            const auto number = numberArgument (value());

            if (! number || std::abs (*number) > 48.0)
                throw usageError ("--album-gain takes the gain in dB a batch chose for an album");

            options.albumGainDb = number;
        }
        else if (argument == "--album")
        {
            noValue();
            options.album = true;
        }
        else if (argument == "--analyze" || argument == "--analyse")
        {
            noValue();
            options.analyze = true;
            passOn();
        }
        else if (argument == "--dither")
        {
            const auto text = value().trim().toLowerCase();

            if (text == "tpdf" || text == "on")
                options.dither = true;
            else if (text == "off" || text == "none")
                options.dither = false;
            else
                throw usageError ("--dither takes tpdf or off, not " + quoted (text));

            passOn();
        }
        else if (argument == "--block")
        {
            options.blockSize = integerArgument (argument, value());

            if (options.blockSize < 1 || options.blockSize > maxBlockSize)
                throw usageError ("--block " + std::to_string (options.blockSize) + " is out of range: it takes 1 to " + std::to_string (maxBlockSize) + " samples");

            passOn();
        }
        else if (argument == "--bits")
        {
            const auto bits = integerArgument (argument, value());

            if (bits != 16 && bits != 24 && bits != 32)
                throw usageError ("--bits takes 16 or 24 (PCM) or 32 (float), not " + std::to_string (bits));

            options.bits = bits;
            passOn();
        }
        else if (argument.startsWith ("--"))
        {
            const auto id = parameterIdForFlag (argument);

            if (! id)
                throw usageError ("unknown option " + argument.toStdString() + " (see --help)");

            options.parameterValues.push_back ({ *id, argument, value() });
            passOn();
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

    if (options.targetLufs)
    {
        for (const auto& value : options.parameterValues)
            if (value.id == ParameterIds::gain)
                throw usageError ("--target-lufs finds the input gain itself: it cannot be combined with " + value.flag.toStdString());
    }

    if (options.album && ! (options.outputDirectory || options.analyze))
        throw usageError ("--album gives the files of a batch one gain: add --output-dir DIR");

    if (options.album && ! options.targetLufs)
        throw usageError ("--album needs --target-lufs L: the set as one programme is brought to L LUFS");

    if (options.albumGainDb && options.targetLufs)
    {
        // A file of an album: the batch found the gain, and the target is only reported.
        for (const auto& value : options.parameterValues)
            if (value.id == ParameterIds::gain)
                throw usageError ("--album-gain cannot be combined with " + value.flag.toStdString());
    }

    if (options.analyze)
    {
        if (options.outputDirectory || options.deltaFile || options.saveStateFile)
            throw usageError (std::string (options.outputDirectory ? "--output-dir" : options.deltaFile ? "--delta"
                                                                                                        : "--save-state") +
                              " writes a file, which --analyze never does: drop one of them");

        if (files.isEmpty())
            throw usageError ("--analyze needs at least one IN (see --help)");

        // Every file named is an input; one that is not there can only have been meant as
        // an output.
        for (const auto& f : files)
        {
            if (f == "-")
                continue;

            const auto in = fileArgument (f, "IN");

            if (! in.existsAsFile())
                throw usageError ("--analyze writes no file, and " + quoted (f) + " is not an existing IN: give only the files to measure");

            options.batchInputs.push_back (in);
        }

        options.inputIsStandardInput = files[0] == "-";

        if (files.size() == 1)
        {
            if (! options.inputIsStandardInput)
                options.input = options.batchInputs[0];

            options.batchInputs.clear();
        }
        else if (files.contains ("-"))
        {
            throw usageError ("standard input (-) cannot be part of a batch: analyze it on its own with IN -");
        }

        if (options.inputIsStandardInput && options.targetLufs)
            throw usageError ("--target-lufs renders IN several times, which standard input cannot give: name a file");

        return options;
    }

    if (options.outputDirectory)
    {
        if (files.isEmpty())
            throw usageError ("--output-dir DIR needs at least one IN (see --help)");

        if (files.contains ("-"))
            throw usageError ("standard input (-) cannot be part of a batch: render it on its own with IN -");

        if (options.deltaFile || options.saveStateFile)
            throw usageError (std::string (options.deltaFile ? "--delta" : "--save-state") + " takes a single IN and OUT, not a batch");

        for (const auto& f : files)
            options.batchInputs.push_back (fileArgument (f, "IN"));

        return options;
    }

    if (options.batchFormat || options.jobs > 0)
        throw usageError (std::string (options.batchFormat ? "--format" : "-j") + " is for a batch: add --output-dir DIR");

    if (files.size() == 2)
    {
        options.inputIsStandardInput = files[0] == "-";
        options.outputIsStandardOutput = files[1] == "-";

        if (! options.inputIsStandardInput)
            options.input = fileArgument (files[0], "IN");

        if (! options.outputIsStandardOutput)
            options.output = fileArgument (files[1], "OUT");

        if (options.inputIsStandardInput && options.targetLufs)
            throw usageError ("--target-lufs renders IN several times, which standard input cannot give: name a file");
    }
    else if (! (files.isEmpty() && options.saveStateFile))
    {
        throw usageError (files.isEmpty()     ? "missing IN and OUT (see --help)"
                          : files.size() == 1 ? "missing OUT after " + quoted (files[0]) + " (see --help)"
                                              : "too many files: several inputs need --output-dir DIR (see --help)");
    }

    return options;
}

juce::String RenderOptions::usage()
{
    juce::String text;
    text << "Usage: halvorn-render IN OUT [options]\n"
            "       halvorn-render IN... --output-dir DIR [--format EXT] [-j N] [options]\n"
            "       halvorn-render --save-state FILE [settings]\n"
            "       halvorn-render --make-demo FILE\n"
            "\n"
            "Renders IN through Halvorn's clipper into OUT, as the plug-in would play it in a host.\n"
#if HALVORN_RENDER_MP3
            "IN is WAV (PCM, float, u-law, A-law, ADPCM), RF64, W64, AIFF or AIFF-C, FLAC, Ogg Vorbis, Opus\n"
            "or MP3, mono or stereo, at any sample rate; its contents decide how it is read. OUT is written\n"
#else
            "IN is WAV (PCM, float, u-law, A-law, ADPCM), RF64, W64, AIFF or AIFF-C, FLAC, Ogg Vorbis or Opus\n"
            "(no MP3 in this build), mono or stereo, at any rate; its contents decide how it is read. OUT is written\n"
#endif
            "in the format its extension names ("
         << AudioFileFormats::writableExtensions() << ") at IN's rate\n"
                                                      "and channel count, with IN's tags. IN - reads a WAV stream from standard input; OUT - writes\n"
                                                      "a WAV stream to standard output, and the report then goes to standard error.\n"
                                                      "\n"
                                                      "Settings, applied in this order: --state, then --preset, then the parameter options.\n"
                                                      "  --state FILE                a state blob as a host stores it (see --save-state)\n"
                                                      "  --preset NAME               one of "
         << ProcessorSettings::presetNames() << "\n"
         << ProcessorSettings::parameterHelp()
         << "  --target-lufs L             find the input gain (-24 to 24 dB) at which OUT's integrated\n"
            "                              loudness is L LUFS within 0.1 LU, and render with it. Not with\n"
            "                              --gain, nor with gain compensation on\n"
            "  --save-state FILE           also write the settings as the state blob a host would store\n"
            "\n"
            "Output:\n"
            "  --bits 16|24|32             16- or 24-bit PCM, or 32-bit float. Default: 32 when IN holds\n"
            "                              floating-point samples and OUT's format can too (WAV, W64, AIFF),\n"
            "                              else 24. FLAC: 16 or 24. Ogg and Opus ignore it\n"
            "  --dither tpdf|off           TPDF dither for 16-bit output (default tpdf, the same noise on\n"
            "                              every run); 24-bit output is rounded without dither\n"
            "  --delta FILE                also write OUT minus the same chain with nothing clipped: what\n"
            "                              the clipper removed, lined up with OUT\n"
            "  --keep-latency              keep the processor's latency of "
         << ProcessorSettings::latencySamples()
         << " samples at the start, as a host\n"
            "                              without delay compensation plays it; OUT is then that much longer\n"
            "                              than IN. By default OUT lines up with IN sample for sample\n"
            "  --block N                   render in host blocks of N samples, 1 to "
         << maxBlockSize << " (default "
         << defaultBlockSize << ")\n"
                                "  --overwrite                 allow OUT to be IN\n"
                                "  --json                      print the report as one line of JSON on stdout instead of text on\n"
                                "                              stderr; a failure prints {\"input\": ..., \"error\": ...}\n"
                                "\n"
                                "Batch:\n"
                                "  --output-dir DIR            render every IN into DIR, under its own name\n"
                                "  --format EXT                the extension (and format) of the outputs (default: IN's own\n"
                                "                              when the tool writes it, else .wav)\n"
                                "  -j N, --jobs N              render N files at once, each in a process of its own (default:\n"
                                "                              the number of cores). With --json, one JSON object per line\n"
                                "\n"
                                "  --make-demo FILE            write the demo signal: drum hits over a sine sweep, 10 s, stereo, 44.1 kHz\n"
                                "  --help, -h, --version\n"
                                "\n"
                                "Exit status: 0 done (every file of a batch), 1 a file could not be read or written (in a batch:\n"
                                "any file), 2 a bad command line, 130 interrupted. On any failure nothing is written for that\n"
                                "file and an existing OUT is left as it was.\n";
    return text;
}
}
