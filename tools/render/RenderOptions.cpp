/*
 * Turns the command line into a RenderOptions and composes the usage text. parse() walks the
 * arguments once: plain words are collected as files, an option found in the table runs its own
 * function, and any other long flag that names a parameter is kept as text for
 * ProcessorSettings::apply() to check. Only after the walk does placeFiles() decide what the files
 * mean, since that depends on options that may stand after them. On the way, the arguments a batch
 * repeats for each file are gathered in their original spelling. Mistakes are thrown as usage
 * errors.
 */
#include "render/RenderOptions.h"

#include "plugin/ParameterIds.h"
#include "render/ProcessorSettings.h"
#include "render/RenderError.h"
#include "render/Tags.h"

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
        // Cuts the leading "--", so the flag must begin with it. Hyphens become underscores
        // because the identifiers use them: "--gain-compensation" is looked up as
        // "gain_compensation".
        const auto name = flag.substring (2).replaceCharacter ('-', '_');

        // This spelling matches no identifier, so it is translated before the search.
        if (name == "zero_guard")
            return juce::String (ParameterIds::digitalClip);

        for (const auto* id : ParameterIds::all)
            if (name == id)
                return juce::String (id);

        return std::nullopt;
    }

    // The second argument names the culprit in the message: a flag such as --state, or IN or OUT.
    juce::File fileArgument (const juce::String& text, const juce::String& what)
    {
        // An empty name would resolve to the working directory itself, so it is refused first.
        if (text.isEmpty())
            throw usageError (what.toStdString() + " is an empty file name");

        // A relative name is taken from the working directory, while an absolute path is used as
        // it is.
        return juce::File::getCurrentWorkingDirectory().getChildFile (text);
    }

    int integerArgument (const juce::String& flag, const juce::String& text)
    {
        const auto trimmed = text.trim();

        // Only digits pass, so "-4", "+4" and "4.0" are refused. Nine digits reach 999,999,999 at
        // most, which fits an int, so the conversion below cannot overflow.
        if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789") || trimmed.length() > 9)
            throw usageError (flag.toStdString() + " takes a whole number, not " + quoted (text));

        return trimmed.getIntValue();
    }

    // A value is the next argument whatever it looks like, so "--shape -0.3" reads -0.3.
    enum class Takes
    {
        nothing,
        value
    };

    // Whether a batch hands the option on to the process of each file, or keeps it.
    enum class InBatch
    {
        kept,
        passedOn
    };

    // One row of the option table. parse() finds the row, fetches a value if the row takes one,
    // and then calls its function.
    struct Option
    {
        const char* name;
        const char* shortName; // or nullptr
        Takes takes;
        InBatch inBatch;
        // The flag arrives as it was typed, short name included but without "=value", so that
        // messages can repeat it. The value is empty for an option that takes nothing. A plain
        // function pointer is enough because the lambdas in the table capture nothing.
        void (*apply) (RenderOptions&, const juce::String& flag, const juce::String& value);
    };

    // Zero is refused, which lets placeFiles() read a count above 0 as a sign that the option was
    // given.
    void setJobs (RenderOptions& options, const juce::String& flag, const juce::String& value)
    {
        options.jobs = integerArgument (flag, value);

        if (options.jobs < 1 || options.jobs > 1024)
            throw usageError (flag.toStdString() + " takes 1 to 1024 processes, not " + std::to_string (options.jobs));
    }

    void setTargetLufs (RenderOptions& options, const juce::String&, const juce::String& text)
    {
        const auto trimmed = text.trim();
        const auto utf8 = trimmed.toStdString();
        char* end = nullptr;
        const auto number = std::strtod (utf8.c_str(), &end);

        // The whole text must be one finite number: "-14 LUFS" leaves " LUFS" unread and is
        // refused, and so are an empty text and "inf".
        if (utf8.empty() || end != utf8.c_str() + utf8.size() || ! std::isfinite (number))
            throw usageError ("--target-lufs takes a loudness in LUFS, such as -14, not " + quoted (text));

        if (number < -70.0 || number > 0.0)
            throw usageError ("--target-lufs " + trimmed.toStdString() + " is out of range: it takes -70 to 0 LUFS");

        options.targetLufs = number;
    }

    // Returns nothing instead of throwing when the text is not wholly one finite number, so each
    // caller can word its own message with its unit and an example.
    std::optional<double> numberArgument (const juce::String& text)
    {
        const auto utf8 = text.trim().toStdString();
        char* end = nullptr;
        const auto number = std::strtod (utf8.c_str(), &end);

        if (utf8.empty() || end != utf8.c_str() + utf8.size() || ! std::isfinite (number))
            return std::nullopt;

        return number;
    }

    void setCeiling (RenderOptions& options, const juce::String& flag, const juce::String& text)
    {
        const auto number = numberArgument (text);

        if (! number)
            throw usageError (flag.toStdString() + " takes a level in dBTP, such as -1, not " + quoted (text));

        // The check uses the constant, but the message here and the usage text spell out -20, so a
        // change of the constant has to reach both texts.
        if (*number > 0.0 || *number < RenderOptions::lowestCeilingDb)
            throw usageError (flag.toStdString() + " " + text.trim().toStdString() + " is out of range: it takes -20 to 0 dBTP");

        options.truePeakCeilingDb = number;
    }

    // How a batch hands each file of an album the gain it found; not for people.
    void setAlbumGain (RenderOptions& options, const juce::String& flag, const juce::String& text)
    {
        // Gains from -48 to 48 dB pass, both ends included. Text that is no number and a gain
        // beyond the limit share one message.
        const auto number = numberArgument (text);

        if (! number || std::abs (*number) > 48.0)
            throw usageError (flag.toStdString() + " takes the gain in dB a batch chose for an album");

        options.albumGainDb = number;
    }

    // Case is ignored, and "on" and "none" are accepted as second words for tpdf and off, though
    // the message and the help name only the main two.
    void setDither (RenderOptions& options, const juce::String&, const juce::String& value)
    {
        const auto text = value.trim().toLowerCase();

        if (text == "tpdf" || text == "on")
            options.dither = true;
        else if (text == "off" || text == "none")
            options.dither = false;
        else
            throw usageError ("--dither takes tpdf or off, not " + quoted (text));
    }

    void setBlock (RenderOptions& options, const juce::String& flag, const juce::String& value)
    {
        options.blockSize = integerArgument (flag, value);

        // The bound is the constant that usage() prints too, so the check, the message and the
        // help agree.
        if (options.blockSize < 1 || options.blockSize > RenderOptions::maxBlockSize)
            throw usageError ("--block " + std::to_string (options.blockSize) + " is out of range: it takes 1 to " + std::to_string (RenderOptions::maxBlockSize) + " samples");
    }

    // Shared by --bits and --delta-bits. Whether the output's format can hold the depth is not
    // decided here, since the output may not be known yet when the option is read.
    int bitsArgument (const juce::String& flag, const juce::String& value)
    {
        const auto bits = integerArgument (flag, value);

        if (bits != 16 && bits != 24 && bits != 32)
            throw usageError (flag.toStdString() + " takes 16 or 24 (PCM) or 32 (float), not " + std::to_string (bits));

        return bits;
    }

    void setFormat (RenderOptions& options, const juce::String&, const juce::String& text)
    {
        // Filled in by the call below and read only once that call has returned true.
        AudioFileFormats::Kind kind;

        if (! AudioFileFormats::kindForExtension (text, kind))
            throw usageError ("--format takes one of " + AudioFileFormats::writableExtensions().toStdString() + ", not " + quoted (text));

        options.batchFormat = kind;
    }

    // Keeps the text as typed beside the resolved file, whose full path no longer shows what the
    // user wrote. An empty name throws before either is set.
    void setDelta (RenderOptions& options, const juce::String& flag, const juce::String& value)
    {
        options.deltaFile = fileArgument (value, flag);
        options.deltaAsGiven = value;
    }

    void setOutputDirectory (RenderOptions& options, const juce::String& flag, const juce::String& value)
    {
        options.outputDirectory = fileArgument (value, flag);
        options.outputDirectoryAsGiven = value;
    }

    void addTag (RenderOptions& options, const juce::String& flag, const juce::String& value)
    {
        // Splits at the first "=", so "COMMENT=a=b" gives the key COMMENT and the value "a=b", and
        // "TITLE=" gives an empty value, which the help defines as removing the tag.
        const auto key = value.upToFirstOccurrenceOf ("=", false, false);

        // Without an "=" the key is the whole text, so a lone "TITLE" would pass as a known key;
        // that is why the sign is checked separately.
        if (! value.containsChar ('=') || Tags::canonicalKey (key).isEmpty())
            throw usageError (flag.toStdString() + " takes KEY=VALUE with KEY one of " + Tags::keyNames().toStdString() + ", not " + quoted (value));

        // The key is stored as typed, not in its canonical form, and a key given twice is stored
        // twice, in order.
        options.tags.emplace_back (key, value.fromFirstOccurrenceOf ("=", false, false));
    }

    // A new option needs the right fourth column: passedOn repeats its arguments to the process of
    // each file, so options about the batch as a whole, such as --output-dir, --jobs and --album,
    // are kept. Parameter flags have no rows, as parse() tries them when nothing here matches; a
    // row would therefore hide a parameter of the same name.
    const Option optionTable[] = {
        { "--help", "-h", Takes::nothing, InBatch::kept, [] (RenderOptions& o, const juce::String&, const juce::String&) { o.showHelp = true; } },
        { "--version", nullptr, Takes::nothing, InBatch::kept, [] (RenderOptions& o, const juce::String&, const juce::String&) { o.showVersion = true; } },
        { "--keep-latency", nullptr, Takes::nothing, InBatch::passedOn, [] (RenderOptions& o, const juce::String&, const juce::String&) { o.keepLatency = true; } },
        { "--json", nullptr, Takes::nothing, InBatch::kept, [] (RenderOptions& o, const juce::String&, const juce::String&) { o.json = true; } },
        { "--overwrite", nullptr, Takes::nothing, InBatch::passedOn, [] (RenderOptions& o, const juce::String&, const juce::String&) { o.overwrite = true; } },
        { "--force", "-y", Takes::nothing, InBatch::passedOn, [] (RenderOptions& o, const juce::String&, const juce::String&) { o.force = true; } },
        { "--skip-existing", nullptr, Takes::nothing, InBatch::passedOn, [] (RenderOptions& o, const juce::String&, const juce::String&) { o.skipExisting = true; } },
        { "--preset", nullptr, Takes::value, InBatch::passedOn, [] (RenderOptions& o, const juce::String&, const juce::String& v) { o.preset = v; } },
        { "--state", nullptr, Takes::value, InBatch::passedOn, [] (RenderOptions& o, const juce::String& f, const juce::String& v) { o.stateFile = fileArgument (v, f); } },
        { "--save-state", nullptr, Takes::value, InBatch::kept, [] (RenderOptions& o, const juce::String& f, const juce::String& v) { o.saveStateFile = fileArgument (v, f); } },
        { "--make-demo", nullptr, Takes::value, InBatch::kept, [] (RenderOptions& o, const juce::String& f, const juce::String& v) { o.demoFile = fileArgument (v, f); } },
        { "--delta", nullptr, Takes::value, InBatch::kept, setDelta },
        { "--delta-bits", nullptr, Takes::value, InBatch::kept, [] (RenderOptions& o, const juce::String& f, const juce::String& v) { o.deltaBits = bitsArgument (f, v); } },
        { "--output-dir", nullptr, Takes::value, InBatch::kept, setOutputDirectory },
        { "--format", nullptr, Takes::value, InBatch::kept, setFormat },
        { "--jobs", "-j", Takes::value, InBatch::kept, setJobs },
        { "--target-lufs", nullptr, Takes::value, InBatch::passedOn, setTargetLufs },
        { "--true-peak-ceiling", nullptr, Takes::value, InBatch::passedOn, setCeiling },
        { "--album", nullptr, Takes::nothing, InBatch::kept, [] (RenderOptions& o, const juce::String&, const juce::String&) { o.album = true; } },
        { "--album-gain", nullptr, Takes::value, InBatch::kept, setAlbumGain },
        { "--analyze", "--analyse", Takes::nothing, InBatch::passedOn, [] (RenderOptions& o, const juce::String&, const juce::String&) { o.analyze = true; } },
        { "--dither", nullptr, Takes::value, InBatch::passedOn, setDither },
        { "--block", nullptr, Takes::value, InBatch::passedOn, setBlock },
        { "--tag", nullptr, Takes::value, InBatch::passedOn, addTag },
        { "--bits", nullptr, Takes::value, InBatch::passedOn, [] (RenderOptions& o, const juce::String& f, const juce::String& v) { o.bits = bitsArgument (f, v); } },
    };

    // Matches whole names with case respected and accepts no abbreviations, so "=value" must be
    // cut off beforehand. The short name may also be a second long spelling, as --analyse is. Null
    // does not yet mean an error: the flag may still name a parameter.
    const Option* findOption (const juce::String& flag)
    {
        for (const auto& option : optionTable)
            if (flag == option.name || (option.shortName != nullptr && flag == option.shortName))
                return &option;

        return nullptr;
    }

    // What the files on the command line are, once every option is known: IN and OUT,
    // a batch's inputs, or nothing beside --save-state or --make-demo.
    // The checks of --album and --analyze; true when the files are placed for an analysis.
    bool placeDeliveryFiles (RenderOptions& options, const juce::StringArray& files)
    {
        // With --analyze the check waits, because there several INs make the batch without an
        // output directory; the last check of this method covers that case.
        if (options.album && ! options.outputDirectory && ! options.analyze)
            throw usageError ("--album gives the files of a batch one gain: add --output-dir DIR");

        if (options.album && ! options.targetLufs)
            throw usageError ("--album needs --target-lufs L: the set as one programme is brought to L LUFS");

        // Returning false sends placeFiles() on to its rendering cases, for which only the two
        // --album checks above matter.
        if (! options.analyze)
            return false;

        // If several of the three were given, the message names the first in the order tested
        // here.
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
            // Standard input is allowed only alone, and it adds nothing to batchInputs because it
            // has no file to check.
            if (f == "-")
            {
                if (files.size() > 1)
                    throw usageError ("standard input (-) cannot be part of a batch: analyze it on its own with IN -");

                continue;
            }

            const auto in = fileArgument (f, "IN");

            if (! in.existsAsFile())
                throw usageError ("--analyze writes no file, and " + quoted (f) + " is not an existing IN: give only the files to measure");

            options.batchInputs.push_back (in);
        }

        // At least one file was named, and "-" can only be the sole one by now, so the first entry
        // settles whether standard input is read.
        options.inputIsStandardInput = files[0] == "-";
        options.inputAsGiven = files[0];

        // A single file is an ordinary IN and not a batch of one: it moves to input and the list
        // is emptied. The --album check below relies on this, taking an empty list to mean that
        // there is no batch. With standard input the list was empty already and input stays unset.
        if (files.size() == 1)
        {
            if (! options.inputIsStandardInput)
                options.input = options.batchInputs[0];

            options.batchInputs.clear();
        }
        else
        {
            options.batchInputsAsGiven = files;
        }

        // A stream can be read only once, so it is refused for an analysis with a target just as
        // placeFiles() refuses it for a render.
        if (options.inputIsStandardInput && options.targetLufs)
            throw usageError ("--target-lufs renders IN several times, which standard input cannot give: name a file");

        if (options.album && options.batchInputs.empty())
            throw usageError ("--album gives the files of a batch one gain: name several INs");

        return true;
    }

    // Sorts the run into one of its kinds, in a fixed order: help or version, demo, analysis,
    // batch, single render, or settings only. Each kind returns once it is settled, so a check
    // placed further down does not apply to the kinds above it.
    void placeFiles (RenderOptions& options, const juce::StringArray& files)
    {
        // Help and version win over every conflict tested below, so "--help --delta-bits 16" still
        // shows the help. A mistake inside a single option has already been thrown by parse().
        if (options.showHelp || options.showVersion)
            return;

        if (options.force && options.skipExisting)
            throw usageError ("--force replaces what --skip-existing keeps: give one of them");

        if (options.deltaBits && ! options.deltaFile)
            throw usageError ("--delta-bits is for --delta FILE");

        // Returns before the files are counted, since a demo has neither IN nor OUT.
        if (options.demoFile)
        {
            if (! files.isEmpty() || ! options.parameterValues.empty() || options.preset || options.stateFile || options.saveStateFile)
                throw usageError ("--make-demo FILE takes no other files or settings");

            return;
        }

        // parse() has already resolved the flags to identifiers, so every spelling of the gain
        // flag is caught, while the message repeats the one that was typed.
        if (options.targetLufs)
        {
            for (const auto& value : options.parameterValues)
                if (value.id == ParameterIds::gain)
                    throw usageError ("--target-lufs finds the input gain itself: it cannot be combined with " + value.flag.toStdString());
        }

        // Comes before the batch and single cases because an analysis takes any number of files
        // and must not be asked for an OUT. The call also makes the --album checks for those later
        // cases, even when it returns false.
        if (placeDeliveryFiles (options, files))
            return;

        if (options.outputDirectory)
        {
            if (files.isEmpty())
                throw usageError ("--output-dir DIR needs at least one IN (see --help)");

            if (files.contains ("-"))
                throw usageError ("standard input (-) cannot be part of a batch: render it on its own with IN -");

            // Each of these options names one file, which the many outputs of a batch could not
            // share.
            if (options.deltaFile || options.saveStateFile)
                throw usageError (std::string (options.deltaFile ? "--delta" : "--save-state") + " takes a single IN and OUT, not a batch");

            // Names are only resolved here; unlike in an analysis, an IN that does not exist is
            // not noticed at this point.
            for (const auto& f : files)
                options.batchInputs.push_back (fileArgument (f, "IN"));

            options.batchInputsAsGiven = files;

            return;
        }

        // Without an output directory there is no batch to render, so these options would have no
        // effect. An analysis of several files has returned above, which leaves -j open to it.
        if (options.batchFormat || options.jobs > 0)
            throw usageError (std::string (options.batchFormat ? "--format" : "-j") + " is for a batch: add --output-dir DIR");

        if (files.size() == 2)
        {
            // A "-" means the stream even after "--", because only the text of each file is kept.
            // A file of that name can be given as "./-".
            options.inputIsStandardInput = files[0] == "-";
            options.outputIsStandardOutput = files[1] == "-";

            options.inputAsGiven = files[0];
            options.outputAsGiven = files[1];

            // input and output are left unset for a stream, so the two flags above must be tested
            // before either is used.
            if (! options.inputIsStandardInput)
                options.input = fileArgument (files[0], "IN");

            if (! options.outputIsStandardOutput)
                options.output = fileArgument (files[1], "OUT");

            if (options.inputIsStandardInput && options.targetLufs)
                throw usageError ("--target-lufs renders IN several times, which standard input cannot give: name a file");
        }
        else if (! (files.isEmpty() && options.saveStateFile))
        {
            // The one run allowed to have no files here is --save-state alone, which only writes
            // the settings. The message depends on the count: none, one, or three and more.
            throw usageError (files.isEmpty()     ? "missing IN and OUT (see --help)"
                              : files.size() == 1 ? "missing OUT after " + quoted (files[0]) + " (see --help)"
                                                  : "too many files: several inputs need --output-dir DIR (see --help)");
        }
    }
}

// Throws at the first mistake it meets, from left to right; conflicts between options are found
// only at the end. A repeated option simply runs again, so the last value stays, except that tags
// and parameter values add up in order.
RenderOptions RenderOptions::parse (const juce::StringArray& arguments)
{
    RenderOptions options;
    juce::StringArray files;
    bool optionsEnded = false;

    for (int i = 0; i < arguments.size(); ++i)
    {
        // A copy, because it may be cut down to the bare flag below, while the original in
        // arguments is still needed for perFileArguments.
        auto argument = arguments[i];

        // After "--" every argument is a file, so "-x.wav" can be named.
        if (optionsEnded || argument == "-" || ! argument.startsWithChar ('-'))
        {
            files.add (argument);
            continue;
        }

        if (argument == "--")
        {
            optionsEnded = true;
            continue;
        }

        // Optional, so that "--tag=" with an empty value differs from "--tag" with none: the first
        // uses the empty text, the second takes the next argument.
        std::optional<juce::String> inlineValue;

        if (argument.startsWith ("--") && argument.containsChar ('='))
        {
            // Cuts at the first "=", so "--tag=TITLE=x" yields the flag --tag and the value
            // "TITLE=x", which addTag() splits again. Only long options are cut: "-j=4" reaches
            // the lookup whole and is refused as unknown.
            inlineValue = argument.fromFirstOccurrenceOf ("=", false, false);
            argument = argument.upToFirstOccurrenceOf ("=", false, false);
        }
        else if (argument.startsWith ("-j") && argument.length() > 2 && argument.substring (2).containsOnly ("0123456789"))
        {
            // "-j4" is "-j 4".
            inlineValue = argument.substring (2);
            argument = "-j";
        }

        const auto* option = findOption (argument);
        std::optional<juce::String> parameterId;

        if (option == nullptr)
        {
            // Only long flags are tried as parameters, since parameterIdForFlag() removes two
            // characters unseen.
            if (argument.startsWith ("--"))
                parameterId = parameterIdForFlag (argument);

            if (! parameterId)
                throw usageError ("unknown option " + argument.toStdString() + " (see --help)");
        }

        // Remembers where the option began before its value moves i on. The copy at the end of the
        // loop then takes two arguments for "--gain 3" and one for "--gain=3".
        const auto firstOfOption = i;
        juce::String value;

        if (option == nullptr || option->takes == Takes::value)
        {
            // A value attached to the flag is used first, and the next argument is then left to be
            // read on its own. Stepping i here keeps a separate value from being taken for a file
            // or an option in the next round.
            if (inlineValue)
                value = *inlineValue;
            else if (i + 1 < arguments.size())
                value = arguments[++i];
            else
                throw usageError (argument.toStdString() + " needs a value");
        }
        else if (inlineValue)
        {
            // "--json=off" is refused, because ignoring the value would switch on what the user
            // meant to switch off.
            throw usageError (argument.toStdString() + " takes no value");
        }

        // A parameter's value stays text, because its range belongs to the processor, which does
        // not exist here. The identifier is stored for the lookup and the typed flag for the
        // messages.
        if (option != nullptr)
            option->apply (options, argument, value);
        else
            options.parameterValues.push_back ({ *parameterId, argument, value });

        // What a batch passes on to the process of each file: everything but the files
        // and the batch's own options.
        if (option == nullptr || option->inBatch == InBatch::passedOn)
            for (int k = firstOfOption; k <= i; ++k)
                options.perFileArguments.add (arguments[k]);
    }

    placeFiles (options, files);
    return options;
}

// Returns the text and prints nothing. The extensions, preset names, parameter lines, latency and
// block limits are filled in from the code that defines them. Other figures, such as the -70 to 0
// LUFS neighbours -24 to 24 dB and -20 to 0 dBTP, and the list of tag names, are typed by hand and
// have to be changed together with the code they describe.
juce::String RenderOptions::usage()
{
    juce::String text;
    // Descriptions start after 30 characters, the width parameterHelp() pads its lines to, so a
    // new line has to be aligned by hand to match the parameter lines inserted between them.
    text << "Usage: halvorn-render IN OUT [options]\n"
            "       halvorn-render IN... --output-dir DIR [--format EXT] [-j N] [options]\n"
            "       halvorn-render IN... --analyze [settings]\n"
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
                                                      "and channel count, with IN's tags. IN - reads a WAV stream (or FLAC, Ogg) from standard input; OUT - writes\n"
                                                      "a WAV stream to standard output, and the report then goes to standard error.\n"
                                                      "\n"
                                                      "Settings, applied in this order: --state, then --preset, then the parameter options.\n"
                                                      "  --state FILE                a state blob as a host stores it (see --save-state)\n"
                                                      "  --preset NAME               one of "
         << ProcessorSettings::presetNames() << "\n"
         << ProcessorSettings::parameterHelp()
         << "  --target-lufs L             find the input gain (-24 to 24 dB) at which OUT's integrated\n"
            "                              loudness is L LUFS within 0.05 LU (with the ceiling in place),\n"
            "                              and render with it. Not with --gain, nor with gain compensation on\n"
            "  --true-peak-ceiling DB      after the chain, a true-peak limiter holds OUT's reconstructed\n"
            "                              (16x) and BS.1770 true peaks under DB (-20 to 0 dBTP) by a smooth\n"
            "                              gain, lined up with IN; the report says what it took\n"
            "  --analyze                   measure only, write nothing: every file named is an IN; with\n"
            "                              settings, also what OUT would measure\n"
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
                                "  --force, -y                 replace an OUT (or --delta, --save-state file) that exists;\n"
                                "                              without it such a file is refused (exit 2) and kept\n"
                                "  --skip-existing             leave an OUT that exists as it is and skip its IN (a batch\n"
                                "                              resumed); reported as skipped\n"
                                "  --overwrite                 allow OUT to be IN (--force does not)\n"
                                "  --tag KEY=VALUE             set one tag of OUT (TITLE, ARTIST, ALBUM, DATE, GENRE, COMMENT,\n"
                                "                              TRACKNUMBER, ISRC, COPYRIGHT, ENCODER, LICENSE); empty VALUE removes it\n"
                                "  --delta-bits 16|24|32       the depth of the --delta file (default as --bits); an integer\n"
                                "                              delta beyond full scale is refused\n"
                                "  --json                      print the report as one line of JSON on stdout instead of text on\n"
                                "                              stderr; a failure prints {\"input\": ..., \"error\": ...}\n"
                                "  --                          the end of the options: what follows is IN and OUT, even \"-x.wav\"\n"
                                "\n"
                                "Batch:\n"
                                "  --output-dir DIR            render every IN into DIR, under its own name\n"
                                "  --format EXT                the extension (and format) of the outputs (default: IN's own\n"
                                "                              when the tool writes it, else .wav; a lossy IN gives 24-bit .flac)\n"
                                "  --album                     with --target-lufs: one gain for every file, chosen so that the\n"
                                "                              set as one programme meets the target\n"
                                "  -j N, --jobs N              render N files at once, each in a process of its own (default:\n"
                                "                              the number of cores). With --json, one JSON object per line\n"
                                "\n"
                                "  --make-demo FILE            write the demo signal: drum hits over a sine sweep, 10 s, stereo, 44.1 kHz\n"
                                "  --help, -h, --version\n"
                                "\n"
                                "Exit status: 0 done (every file of a batch), 1 a file could not be read or written (in a batch:\n"
                                "any file), 2 a bad command line or an OUT that exists, 130 interrupted. On any failure nothing\n"
                                "is written for that file and an existing OUT is left as it was.\n";
    return text;
}
}
