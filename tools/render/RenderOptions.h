#pragma once

#include "render/AudioFileFormats.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace halvorn
{
/** The command line, parsed but not yet checked against the processor: parameter values
    stay text until ProcessorSettings reads them against the parameters' own ranges.
    parse() throws a usage RenderError for anything it cannot make sense of.
*/
struct RenderOptions
{
    struct ParameterValue
    {
        juce::String id;   // the parameter's identifier, e.g. "digital_clip"
        juce::String flag; // as typed, e.g. "--zero-guard", for error messages
        juce::String text;
    };

    static constexpr int defaultBlockSize = 512;
    static constexpr int maxBlockSize = 1 << 20;
    static constexpr double lowestCeilingDb = -20.0;

    juce::File input;
    juce::File output;
    juce::String inputAsGiven, outputAsGiven, deltaAsGiven; // as typed, for the report's text
    bool inputIsStandardInput = false;                      // IN given as "-"
    bool outputIsStandardOutput = false;                    // OUT given as "-"

    // A batch: several inputs (or one) rendered into outputDirectory, each by a process
    // of its own that gets the single-file command line for it.
    std::vector<juce::File> batchInputs;
    juce::StringArray batchInputsAsGiven;
    std::optional<juce::File> outputDirectory;
    juce::String outputDirectoryAsGiven;
    std::optional<AudioFileFormats::Kind> batchFormat;
    int jobs = 0;                       // 0: the number of cores
    juce::StringArray perFileArguments; // the options every file of a batch gets

    std::vector<ParameterValue> parameterValues; // in the order given
    std::optional<juce::String> preset;
    std::optional<juce::File> stateFile;
    std::optional<juce::File> saveStateFile;

    int blockSize = defaultBlockSize;
    std::optional<int> bits; // 16, 24 or 32 (float); unset: chosen from the input
    bool dither = true;      // TPDF dither for 16-bit output
    std::optional<double> targetLufs;
    std::optional<double> truePeakCeilingDb; // the limiter after the chain, on the reconstructed peak
    bool album = false;                      // a batch's files share one gain
    std::optional<double> albumGainDb;       // what an album's files get from the batch
    bool analyze = false;                    // the report only, no file written
    std::optional<juce::File> deltaFile;
    bool keepLatency = false;
    bool json = false;
    bool overwrite = false;    // OUT may be IN
    bool force = false;        // an OUT (or delta, or state) that exists may be replaced
    bool skipExisting = false; // an OUT that exists is left alone and the file skipped
    std::optional<int> deltaBits;

    // --tag KEY=VALUE, in the order given: KEY as typed, checked against the tag table.
    std::vector<std::pair<juce::String, juce::String>> tags;

    std::optional<juce::File> demoFile;
    bool showHelp = false;
    bool showVersion = false;

    bool isBatch() const noexcept { return outputDirectory.has_value() || ! batchInputs.empty(); }
    bool rendersAudio() const noexcept { return input != juce::File() || inputIsStandardInput; }

    static RenderOptions parse (const juce::StringArray& arguments);
    static juce::String usage();
};
}
