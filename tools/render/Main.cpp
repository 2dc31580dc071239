/*
 * Runs one command of the renderer: help, version, a demo signal, a batch, a saved state, an
 * analysis, or the render of one input. main parses the arguments and hands them on; render checks
 * the files it may write, opens the input, finds an input gain when a loudness target asks for
 * one, and then runs the final pass through a pair of processors. File output goes to temporary
 * files that are moved into place once the render has succeeded. The signal handler sets one
 * shared flag, which the long loops poll, and failures travel as RenderError up to main, which
 * returns their exit code.
 */
#include "plugin/HalvornAudioProcessor.h"
#include "plugin/ParameterIds.h"
#include "render/AtomicFileWriter.h"
#include "render/AudioFileFormats.h"
#include "render/AudioFileReader.h"
#include "render/AudioFileWriter.h"
#include "render/BatchRenderer.h"
#include "render/Bs1770Meter.h"
#include "render/DemoSignal.h"
#include "render/FlacTags.h"
#include "render/LoudnessSearch.h"
#include "render/TruePeakMeter.h"
#include "render/OfflineRenderer.h"
#include "render/Platform.h"
#include "render/ProcessorSettings.h"
#include "render/ProgressBar.h"
#include "render/RenderError.h"
#include "render/RenderOptions.h"
#include "render/RenderReport.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <new>

using namespace halvorn;

namespace
{
// Set by the signal handler and read between blocks by the loops here and in the renderer. Nothing
// here sets it back to false, so a request also stops a later step that polls it.
std::atomic<bool> stopRequested { false };

// Runs in signal context, where little more than storing to a lock-free atomic is allowed. The
// unwinding happens later, when a loop sees the flag and throws, so that destructors get to run.
extern "C" void requestStop (int)
{
    stopRequested.store (true);
}

std::string name (const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

// Standard output as a JUCE stream, for a WAV stream into a pipe.
class StandardOutputStream : public juce::OutputStream
{
public:
    void flush() override { std::fflush (stdout); }
    // A pipe cannot be rewound; answering false tells a writer that it cannot go back to patch a
    // header.
    bool setPosition (juce::int64) override { return false; }
    juce::int64 getPosition() override { return position; }

    // A short count from fwrite, as when the reading end has closed, comes back as false.
    bool write (const void* data, size_t numBytes) override
    {
        position += (juce::int64) numBytes;
        return std::fwrite (data, 1, numBytes, stdout) == numBytes;
    }

private:
    juce::int64 position = 0;
};

// Missing parent directories are reported, not created. An existing file passes, since whether it
// may be replaced is for the callers to decide.
void checkCanCreate (const juce::File& file)
{
    if (file.isDirectory())
        throw RenderError (name (file) + " is a directory");

    if (! file.getParentDirectory().isDirectory())
        throw RenderError ("the directory " + name (file.getParentDirectory()) + " does not exist");
}

// A symbolic link whose target is gone fails exists(), yet its name is in use, so links are asked
// about separately.
bool nameIsTaken (const juce::File& file)
{
    return file.exists() || file.isSymbolicLink();
}

// A file the user has is replaced only when they say so.
void checkMayWrite (const juce::File& file, const RenderOptions& options)
{
    checkCanCreate (file);

    if (nameIsTaken (file) && ! options.force)
        throw usageError (name (file) + " exists: pass --force (-y) to replace it");
}

// The bit depth to write, where 32 means float. Lossy kinds get 32 whatever --bits says. Otherwise
// an explicit --bits wins, except that 32 is refused for a kind that cannot hold float. Without
// it, a float input stays at 32 where the kind can hold float, and the rest becomes 24: a float
// input to an integer-only kind gives 24, and so does a 16-bit input to WAV.
int chooseBits (const RenderOptions& options, AudioFileFormats::Kind kind, bool inputIsFloat)
{
    if (AudioFileFormats::isLossy (kind))
        return 32;

    if (options.bits == 32 && ! AudioFileFormats::canHoldFloat (kind))
        throw usageError (AudioFileFormats::describe (kind).toStdString() + " holds integers only: use --bits 16 or 24, or a .wav, .w64 or .aiff OUT for 32-bit float");

    return options.bits.value_or (inputIsFloat && AudioFileFormats::canHoldFloat (kind) ? 32 : 24);
}

// The state goes to its temporary file first and is moved into place with OUT, so a
// failed render leaves no state behind either.
std::unique_ptr<AtomicFileWriter> prepareState (const RenderOptions& options, HalvornAudioProcessor& processor)
{
    // Null when no state was asked for. Otherwise the state is written but not yet committed, and
    // the caller decides when that happens.
    if (! options.saveStateFile)
        return {};

    auto file = std::make_unique<AtomicFileWriter> (*options.saveStateFile, options.force);
    const auto blob = ProcessorSettings::saveState (processor);
    file->openStream()->write (blob.getData(), blob.getSize());
    return file;
}

void writeDemo (const RenderOptions& options)
{
    const auto& file = *options.demoFile;
    const auto kind = AudioFileFormats::kindForWriting (file);
    // The format and the permission to write are settled before the signal is made, so a refusal
    // costs no work.
    checkMayWrite (file, options);
    // There is no input whose depth could be followed; passing false makes 24 bits the default.
    const auto bits = chooseBits (options, kind, false);

    const auto signal = DemoSignal::make();
    AtomicFileWriter demo (file, options.force);

    {
        // The writer lives in this inner block so that it is finished and destroyed before commit
        // moves the temporary file into place.
        AudioFileWriter::OutputFormat outputFormat;
        outputFormat.kind = kind;
        outputFormat.sampleRate = DemoSignal::sampleRate;
        outputFormat.numChannels = signal.getNumChannels();
        outputFormat.bits = bits;
        // Dither applies at 16 bits alone; at other depths the option has no effect.
        outputFormat.dither = options.dither && bits == 16;
        outputFormat.expectedLength = signal.getNumSamples();
        auto writer = AudioFileWriter::create (outputFormat, demo.openStream(), file.getFullPathName(), nullptr);
        writer->write (signal.getArrayOfReadPointers(), signal.getNumSamples());
        writer->finish();
    }

    demo.commit();
    std::cerr << "halvorn-render: wrote the demo signal to " << file.getRelativePathFrom (juce::File::getCurrentWorkingDirectory())
              << " (" << DemoSignal::seconds << " s, stereo, " << DemoSignal::sampleRate << " Hz, " << bits
              << (bits == 32 ? "-bit float" : "-bit PCM") << ")\n";
}

// Opens IN and refuses what the later steps cannot take. The renderer keeps its channel pointers
// in arrays of two, so the limit of one or two channels has to hold before a render starts. The
// sample rate is later used as a divisor and handed to the meters.
std::unique_ptr<AudioFileReader> openInput (const RenderOptions& options)
{
    auto reader = options.inputIsStandardInput ? AudioFileReader::openStandardInput() : AudioFileReader::open (options.input);
    const auto& inputName = reader->getName().toStdString();

    if (reader->numChannels < 1 || reader->numChannels > 2)
        throw RenderError (inputName + " has " + std::to_string (reader->numChannels) + " channels: halvorn-render takes mono or stereo files");

    if (! AudioFileReader::isRealSampleRate (reader->sampleRate))
        throw RenderError (inputName + " states no usable sample rate (" + juce::String (reader->sampleRate).toStdString() + " Hz)");

    return reader;
}

OfflineRenderer::Setup makeSetup (const RenderOptions& options, const AudioFileReader& reader, int bits)
{
    OfflineRenderer::Setup setup;
    setup.sampleRate = reader.sampleRate;
    setup.numChannels = reader.numChannels;
    setup.blockSize = options.blockSize;
    setup.keepLatency = options.keepLatency;
    // 32 bits means float, which can hold values above 1.0. For other depths the renderer counts
    // the samples that exceed full scale, and describeResult turns the count into a warning.
    setup.integerOutput = bits != 32;
    setup.truePeakCeilingDb = options.truePeakCeilingDb;
    return setup;
}

// The order of the first two members matters: members are destroyed in reverse, so when an error
// unwinds, the writer goes before the temporary file it writes into. render also fills the struct
// by position, so moving a member means changing the initialisers there.
struct Output
{
    std::unique_ptr<AtomicFileWriter> file;
    std::unique_ptr<AudioFileWriter> writer;
    AudioFileFormats::Kind kind = AudioFileFormats::Kind::wav;
    int bits = 24;
    juce::File target;
};

// Completes one output without moving it into place. The writer has to be finished and destroyed
// first, because the FLAC tags are then written into the finished temporary file by name. An
// output with neither writer nor file, as in an analysis, passes through untouched. With standard
// output there is a writer but no file, so no tags are added at this point.
void finishOutput (Output& output, const Tags::Set* tags)
{
    if (output.writer != nullptr)
        output.writer->finish();

    output.writer.reset();

    if (output.file != nullptr && tags != nullptr && output.kind == AudioFileFormats::Kind::flac)
        FlacTags::writeVorbisComment (*tags, output.file->getTemporaryFile(), output.target.getFullPathName());
}

void printReport (const RenderOptions& options, const RenderReport& report)
{
    // With audio going to standard output, the JSON moves to standard error so that it does not
    // end up inside the WAV stream.
    auto& reportStream = options.outputIsStandardOutput ? std::cerr : std::cout;

    if (options.json)
    {
        reportStream << report.toJson() << std::flush;

        // Someone who pipes the JSON elsewhere still sees the warnings here.
        for (const auto& warning : report.warnings)
            std::cerr << "halvorn-render: warning: " << warning << "\n";
    }
    else
    {
        std::cerr << report.toText();
    }
}

// The processor serves to turn the options into a state; no audio passes through it. The message
// comes after commit, so it appears only once the file is in place.
int saveStateOnly (const RenderOptions& options)
{
    HalvornAudioProcessor processor;
    ProcessorSettings::apply (options, processor);
    auto state = prepareState (options, processor);
    state->commit();
    std::cerr << "halvorn-render: saved " << ProcessorSettings::asOptions (processor) << " to "
              << options.saveStateFile->getRelativePathFrom (juce::File::getCurrentWorkingDirectory()) << "\n";
    return 0;
}

// Reads the switch back from a throwaway processor instead of from the options, so the check sees
// the value the render would run with. The search relies on loudness rising with the input gain,
// which compensation would undo.
void checkTargetLufsCanWork (const RenderOptions& options)
{
    HalvornAudioProcessor probe;
    ProcessorSettings::apply (options, probe);

    // Raw parameter values are floats; the switch counts as on from 0.5 upwards.
    if (probe.parameters.getRawParameterValue (ParameterIds::gainCompensation)->load() >= 0.5f)
        throw usageError ("--target-lufs cannot work with gain compensation on: the output's loudness then does not follow the input gain");
}

// A skip is a successful outcome, so it comes back as a value, while refusals are thrown.
enum class OutputCheck
{
    write,
    skip
};

// Every file the render writes, checked before a sample is read: none may be IN or
// another of them, and none that exists is replaced without --force.
OutputCheck checkOutputs (const RenderOptions& options)
{
    // Standard input has no file to compare with, so no file counts as the input then.
    auto isInput = [&] (const juce::File& file) {
        return ! options.inputIsStandardInput && Platform::isSameFile (file, options.input);
    };

    if (! options.outputIsStandardOutput)
    {
        checkCanCreate (options.output);

        // Asked before the checks against IN and --force. With --skip-existing a taken OUT
        // therefore ends the matter, even when it is IN, and the delta and state files are not
        // looked at.
        if (options.skipExisting && nameIsTaken (options.output))
            return OutputCheck::skip;

        if (isInput (options.output))
        {
            // --force does not stand in for --overwrite here: replacing the input takes its own
            // switch.
            if (! options.overwrite)
                throw usageError ("OUT is the same file as IN: pass --overwrite to replace it");
        }
        else if (nameIsTaken (options.output) && ! options.force)
        {
            throw usageError (name (options.output) + " exists: pass --force (-y) to replace it, or --skip-existing to leave it");
        }
    }

    if (options.deltaFile)
    {
        // Unlike OUT, a delta has no switch that lets it replace IN. OUT is compared only when it
        // names a file.
        if (isInput (*options.deltaFile) || (! options.outputIsStandardOutput && Platform::isSameFile (*options.deltaFile, options.output)))
            throw usageError ("--delta must name a file other than IN and OUT");

        checkMayWrite (*options.deltaFile, options);
    }

    if (options.saveStateFile)
    {
        if (isInput (*options.saveStateFile) || (! options.outputIsStandardOutput && Platform::isSameFile (*options.saveStateFile, options.output)))
            throw usageError ("--save-state must name a file other than IN and OUT");

        checkMayWrite (*options.saveStateFile, options);
    }

    return OutputCheck::write;
}

// The JSON can go straight to standard output, because a skip arises only when OUT is a file and
// no audio is sent there.
int reportSkipped (const RenderOptions& options)
{
    if (options.json)
        std::cout << RenderReport::skippedJson (options.input, options.output) << std::flush;
    else
        std::cerr << "halvorn-render: skipped " << options.inputAsGiven << ": " << options.outputAsGiven << " exists (--skip-existing)\n";

    return 0;
}

// Records what the reader states, not what was measured. The length may be negative for an input
// that does not state one, and describeResult later puts the counted length in its place. A bit
// depth of 0 marks a lossy format.
RenderReport::AudioFile describeInput (const RenderOptions& options, const AudioFileReader& reader)
{
    RenderReport::AudioFile input;
    input.file = options.input;
    input.path = options.inputIsStandardInput ? juce::String ("-") : options.inputAsGiven;
    input.format = reader.format;
    input.numChannels = reader.numChannels;
    input.sampleRate = reader.sampleRate;
    input.lengthInSamples = reader.lengthInSamples;
    input.bits = reader.bits;
    input.isFloat = reader.isFloat;
    input.isLossy = reader.bits == 0;
    input.encoding = reader.encoding;
    return input;
}

// A set whose writers and files stay null is valid: an analysis takes one through the same render
// path, where the nulls are skipped.
struct Outputs
{
    Output main, delta;
    Tags::Set tags; // what OUT takes over; the delta gets none
    StandardOutputStream standardOutput;
};

// Opens the main output and, if asked for, the delta. The tags are gathered first, since the main
// file's writer is given them when it is created.
void openOutputs (Outputs& outputs, const RenderOptions& options, const AudioFileReader& reader, int latency)
{
    auto outputFormat = [&] (AudioFileFormats::Kind kind, int bits) {
        AudioFileWriter::OutputFormat format;
        format.kind = kind;
        format.sampleRate = reader.sampleRate;
        format.numChannels = reader.numChannels;
        format.bits = bits;
        format.dither = options.dither && bits == 16;
        // A negative length means that the input does not state one. The latency is the most a
        // render adds, as it does when the latency is kept: 1000 samples and a latency of 60 give
        // 1060.
        format.expectedLength = reader.lengthInSamples < 0 ? -1 : reader.lengthInSamples + latency;
        return format;
    };

    // OUT = IN was allowed by --overwrite, anything else that exists by --force.
    const auto mayReplace = options.force || options.overwrite;
    auto& output = outputs.main;
    outputs.tags = Tags::read (reader);

    for (const auto& [key, value] : options.tags)
        outputs.tags.overrides.emplace_back (Tags::canonicalKey (key), value);

    if (options.outputIsStandardOutput)
    {
        // Has to come before the first byte is written: in text mode Windows would turn each 0x0A
        // byte among the samples into two bytes.
        Platform::setStandardStreamsBinary();
        output.writer = AudioFileWriter::createWavStream (outputFormat (output.kind, output.bits), outputs.standardOutput, "standard output");
    }
    else
    {
        output.file = std::make_unique<AtomicFileWriter> (output.target, mayReplace);
        output.writer = AudioFileWriter::create (outputFormat (output.kind, output.bits), output.file->openStream(), output.target.getFullPathName(), &outputs.tags);
    }

    auto& delta = outputs.delta;

    if (options.deltaFile)
    {
        // The right to replace comes from --force alone here; --overwrite covers OUT.
        delta.file = std::make_unique<AtomicFileWriter> (delta.target, options.force);
        delta.writer = AudioFileWriter::create (outputFormat (delta.kind, delta.bits), delta.file->openStream(), delta.target.getFullPathName(), nullptr);
    }
}

// The final pass reads the decoded input when a search has decoded it, and takes the
// last `share` of the progress bar.
OfflineRenderer::Result runRenderer (HalvornAudioProcessor& processor, HalvornAudioProcessor& linearPath, const RenderOptions& options,
                                     AudioFileReader& reader, Outputs& outputs, int bits, ProgressBar& progressBar,
                                     const DecodedAudio* decoded, double share, const LoudnessSearch::Made* made)
{
    auto setup = makeSetup (options, reader, bits);

    // The renderer gets a pointer to the samples, not a copy, so made has to outlive it. The
    // limiter and guard figures come along because this pass runs neither on the main signal.
    if (made != nullptr)
    {
        setup.madeOutput = &made->output;
        setup.madeLimiter = made->limiter;
        setup.madeZeroGuardHeldSamples = made->zeroGuardHeldSamples;
        setup.madeZeroGuardLargestHeld = made->zeroGuardLargestHeld;
    }

    OfflineRenderer renderer (processor, linearPath, setup);

    try
    {
        // Maps the pass onto the end of the bar: with a share of 0.5, a fraction of 0.4 shows as
        // 0.7.
        const auto progress = [&] (double fraction) { progressBar.update (1.0 - share + share * fraction); };
        // A search has already read the reader to its end, so once there is decoded audio the
        // samples have to come from memory.
        auto result = decoded != nullptr ? renderer.render (decoded->play(), outputs.main.writer.get(), outputs.delta.writer.get(), progress, stopRequested)
                                         : renderer.render (reader, outputs.main.writer.get(), outputs.delta.writer.get(), progress, stopRequested);
        progressBar.clear();
        return result;
    }
    catch (const RenderError& error)
    {
        progressBar.clear();

        // The renderer throws a bare interruption; the input's name is added here and the exit
        // code kept.
        if (error.exitCode == RenderError::interrupted)
            throw RenderError ("interrupted: " + reader.getName().toStdString() + " was not rendered", RenderError::interrupted);

        throw;
    }
}

// Fills in what the pass measured. describeInput must have run before, as the output's channels
// and rate are copied from report.input. The length stated there gives way to the number of
// samples read.
void describeResult (RenderReport& report, const RenderOptions& options, const OfflineRenderer::Result& result, const Output& output)
{
    const auto kind = output.kind;
    const auto bits = output.bits;
    report.input.lengthInSamples = result.inputLength;
    report.input.samplePeak = result.inputSamplePeak;
    report.input.truePeak = result.inputTruePeak;
    report.input.reconstructedPeak = result.inputReconstructedPeak;
    report.input.loudness = result.inputLoudness;
    report.input.nonFiniteSamples = result.nonFiniteInputSamples;
    report.output.file = options.output;
    report.output.path = options.outputIsStandardOutput ? juce::String ("-") : options.outputAsGiven;
    report.output.format = AudioFileFormats::describe (kind);
    report.output.numChannels = report.input.numChannels;
    report.output.sampleRate = report.input.sampleRate;
    report.output.lengthInSamples = result.outputLength;
    // A lossy output reports 0 bits, the same mark describeInput uses, although bits itself is 32
    // for it.
    report.output.bits = AudioFileFormats::isLossy (kind) ? 0 : bits;
    report.output.isFloat = bits == 32;
    report.output.samplePeak = result.outputSamplePeak;
    report.output.truePeak = result.outputTruePeak;
    report.output.reconstructedPeak = result.outputReconstructedPeak;
    report.truePeakCeilingDb = options.truePeakCeilingDb;
    report.limiter = result.limiter;
    report.output.loudness = result.outputLoudness;
    report.output.isLossy = AudioFileFormats::isLossy (kind);
    report.keepLatency = options.keepLatency;
    report.blockSize = options.blockSize;
    report.changedSamples = result.changedSamples;
    report.totalSamples = result.totalSamples;
    report.peakGainReductionDb = result.peakGainReductionDb;
    report.zeroGuardHeldSamples = result.zeroGuardHeldSamples;
    report.zeroGuardLargestHeld = result.zeroGuardLargestHeld;
    report.targetLufs = options.targetLufs;

    if (options.deltaFile)
        report.deltaPath = options.deltaAsGiven;

    // The renderer counts these for integer outputs alone, so a float output arrives here with 0.
    if (result.samplesBeyondFullScale > 0 && ! AudioFileFormats::isLossy (kind))
        report.warnings.add (juce::String ((juce::int64) result.samplesBeyondFullScale) + " samples above full scale were clipped to fit " + juce::String (bits) + "-bit PCM (--bits 32 keeps them)");

    if (result.nonFiniteInputSamples > 0)
        report.warnings.add ("the input holds " + juce::String ((juce::int64) result.nonFiniteInputSamples) + " samples that are not finite numbers; the processor silences every block that has one");
}

// Settings that make an analysis say what the output would measure.
bool hasSettings (const RenderOptions& options)
{
    return ! options.parameterValues.empty() || options.preset || options.stateFile || options.targetLufs || options.truePeakCeilingDb;
}

// --analyze without settings: the input's figures alone, with no processor at all.
int analyzeInputOnly (const RenderOptions& options)
{
    auto reader = openInput (options);
    RenderReport report;
    report.input = describeInput (options, *reader);
    report.analysisOnly = true;
    report.hasOutput = false;

    const auto started = juce::Time::getMillisecondCounterHiRes();
    // An input that does not state its length gives a duration of 0, and the loop below then
    // leaves the bar alone.
    ProgressBar progressBar (reader->lengthInSamples > 0 ? (double) reader->lengthInSamples / reader->sampleRate : 0.0);
    TruePeakMeter peaks (reader->numChannels, reader->sampleRate);
    Bs1770Meter loudness (reader->numChannels, reader->sampleRate);
    juce::AudioBuffer<float> block (reader->numChannels, options.blockSize);
    std::int64_t length = 0;

    for (;;)
    {
        if (stopRequested.load())
            throw RenderError ("interrupted: " + reader->getName().toStdString() + " was not analyzed", RenderError::interrupted);

        // A read shorter than the block marks the end. With blocks of 512, 1300 samples come as
        // 512, 512 and 276; 1024 samples take a third read that returns 0, which the meters get as
        // an empty block.
        const auto count = reader->read (block.getArrayOfWritePointers(), options.blockSize);

        for (int c = 0; c < reader->numChannels; ++c)
            for (int i = 0; i < count; ++i)
                if (! std::isfinite (block.getSample (c, i)))
                    ++report.input.nonFiniteSamples;

        peaks.process (block.getArrayOfReadPointers(), count);
        loudness.process (block.getArrayOfReadPointers(), count);
        length += count;

        if (reader->lengthInSamples > 0)
            progressBar.update ((double) length / (double) reader->lengthInSamples);

        if (count < options.blockSize)
            break;
    }

    progressBar.clear();
    peaks.finish();
    report.input.lengthInSamples = length;
    report.input.samplePeak = peaks.getSamplePeak();
    report.input.truePeak = peaks.getTruePeak();
    report.input.reconstructedPeak = peaks.getReconstructedPeak();
    report.input.loudness = loudness.finish();
    report.blockSize = options.blockSize;
    report.seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    printReport (options, report);
    return 0;
}

// Takes the options by value because a loudness target replaces them with a copy that holds the
// gain. The checks that need no audio come first, so a refusal does not cost a decode.
int render (RenderOptions options)
{
    if (! options.rendersAudio())
    {
        if (options.saveStateFile)
            checkMayWrite (*options.saveStateFile, options);

        return saveStateOnly (options);
    }

    if (options.targetLufs)
        checkTargetLufsCanWork (options);

    // An analysis writes nothing; what it reports of the output is the float signal.
    const auto analysis = options.analyze;

    if (analysis && ! hasSettings (options))
        return analyzeInputOnly (options);

    // An analysis writes no file and standard output has no name to read a kind from, so both
    // count as WAV.
    const auto kind = options.outputIsStandardOutput || analysis ? AudioFileFormats::Kind::wav : AudioFileFormats::kindForWriting (options.output);
    std::optional<AudioFileFormats::Kind> deltaKind;

    if (options.deltaFile)
        deltaKind = AudioFileFormats::kindForWriting (*options.deltaFile);

    // Comes before openInput, so a skipped render does not even open its input.
    if (! analysis && checkOutputs (options) == OutputCheck::skip)
        return reportSkipped (options);

    auto reader = openInput (options);
    const auto inputName = reader->getName();
    const auto bits = analysis ? 32 : chooseBits (options, kind, reader->isFloat);
    auto deltaOptions = options;
    // --delta-bits wins over --bits for the delta. With neither, the delta counts as a float
    // signal: a WAV delta gets 32 bits and an integer-only format 24.
    deltaOptions.bits = options.deltaBits ? options.deltaBits : options.bits;
    const auto deltaBits = deltaKind ? chooseBits (deltaOptions, *deltaKind, true) : 32;

    if (options.outputIsStandardOutput && bits != 16 && bits != 24 && bits != 32)
        throw usageError ("a WAV stream takes --bits 16, 24 or 32");

    std::optional<double> gainFound;
    ProgressBar progressBar (reader->lengthInSamples > 0 ? (double) reader->lengthInSamples / reader->sampleRate : 0.0);
    const auto started = juce::Time::getMillisecondCounterHiRes();

    // A search decodes the input once and renders the final pass from memory too; one
    // bar covers all of it, the final pass taking its second half.
    std::optional<DecodedAudio> decoded;
    LoudnessSearch::Made made; // the trial the final render takes its output from
    auto finalShare = 1.0;
    auto searchTrials = 0;

    // A gain given for the album is used as it stands, without decoding or search, so the final
    // pass reads from the reader and fills the whole bar.
    if (options.targetLufs && options.albumGainDb)
    {
        gainFound = *options.albumGainDb;
        options = LoudnessSearch::withGain (options, *gainFound);
    }
    else if (options.targetLufs)
    {
        decoded = DecodedAudio::read (
            *reader, [&] (double fraction) { progressBar.update (0.1 * fraction); }, stopRequested);
        // Decoding has filled the first tenth of the bar. The first four trials add a tenth each
        // and later ones nothing: three trials show 0.4, four or more show 0.5, where the final
        // pass takes over.
        const auto outcome = LoudnessSearch::find (
            options, decoded->integratedLufs, inputName,
            [&] (double gainDb) { return LoudnessSearch::trial (options, gainDb, *decoded, options.blockSize, stopRequested, made); },
            [&] (int trials) { progressBar.update (0.1 + 0.1 * std::min (trials, 4)); });
        gainFound = outcome.gainDb;
        searchTrials = outcome.trials;
        options = LoudnessSearch::withGain (options, *gainFound);
        finalShare = 0.5;
    }

    // Both processors get the same settings, the found gain included. The second one runs a
    // scaled-down copy of the signal, which gives the unclipped reference for the delta and the
    // clipping figures.
    HalvornAudioProcessor processor;
    HalvornAudioProcessor linearPath;
    ProcessorSettings::apply (options, processor);
    ProcessorSettings::apply (options, linearPath);

    RenderReport report;
    report.input = describeInput (options, *reader);

    Outputs outputs;
    outputs.main = { {}, {}, kind, bits, options.output };
    outputs.delta = { {}, {}, deltaKind.value_or (AudioFileFormats::Kind::wav), deltaBits, options.deltaFile.value_or (juce::File()) };
    if (! analysis)
        openOutputs (outputs, options, *reader, processor.getLatencySamples());

    // The kept trial replaces the chain when its gain is exactly the one found. made.gainDb starts
    // as NaN, which equals nothing, so an album gain or a search that kept no output runs the
    // chain.
    const auto result = runRenderer (processor, linearPath, options, *reader, outputs, bits, progressBar, decoded ? &*decoded : nullptr, finalShare,
                                     gainFound && made.gainDb == *gainFound ? &made : nullptr);

    // What was clipped can exceed full scale where the curve took more than a full-scale
    // peak away; an integer delta would then not be what the clipper removed.
    if (options.deltaFile && deltaBits != 32 && result.deltaSamplesBeyondFullScale > 0)
        throw RenderError ("the delta " + options.deltaAsGiven.toStdString() + " has " + std::to_string (result.deltaSamplesBeyondFullScale) + " samples beyond full scale, which " + std::to_string (deltaBits) + "-bit PCM cannot hold: nothing was written; --delta-bits 32 (WAV, W64, AIFF) keeps them");

    finishOutput (outputs.main, &outputs.tags);
    finishOutput (outputs.delta, nullptr);
    // IN is let go of before the commit, because with --overwrite the move may replace that very
    // file.
    reader.reset();
    // The state is taken from the processor set up for this render, so it holds the gain a search
    // found.
    auto state = prepareState (options, processor);

    // The files are complete under their temporary names by now, so an error before this point
    // leaves what was there untouched. A null entry is an output that has no file.
    for (auto* file : { outputs.main.file.get(), outputs.delta.file.get(), state.get() })
        if (file != nullptr)
            file->commit();

    // started was taken before decoding, so the time covers a search as well.
    report.seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    describeResult (report, options, result, outputs.main);
    report.settingsAsOptions = ProcessorSettings::asOptions (processor);
    report.settingsAsJson = ProcessorSettings::asJson (processor);
    report.latencySamples = processor.getLatencySamples();
    report.gainFoundDb = gainFound.value_or (0.0);
    report.albumGain = options.albumGainDb.has_value();
    report.searchTrials = searchTrials;
    report.analysisOnly = analysis;

    printReport (options, report);
    return 0;
}

juce::String inputNameForErrors (const RenderOptions& options)
{
    return options.inputIsStandardInput ? juce::String ("-") : options.input.getFullPathName();
}

// The text goes to standard error in any case. JSON is added for failed renders alone: an error
// with another exit code, such as an interruption, gets none. Like the report, it avoids standard
// output when the audio goes there.
int reportError (const RenderOptions& options, const RenderError& error)
{
    std::cerr << "halvorn-render: " << error.what() << "\n";

    if (options.json && options.rendersAudio() && error.exitCode == RenderError::failed)
        (options.outputIsStandardOutput ? std::cerr : std::cout) << RenderReport::errorJson (inputNameForErrors (options), error.what());

    return error.exitCode;
}
}

int main (int argc, char* argv[])
{
    // The parameter tree's timers need a message manager, even with no window to show.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    // Installed before a file is opened, so that a signal leads to an orderly unwinding instead of
    // ending the process at once.
    std::signal (SIGINT, requestStop);
    std::signal (SIGTERM, requestStop);
#ifdef SIGHUP
    // A closed terminal: the temporary files go as on Ctrl-C.
    std::signal (SIGHUP, requestStop);
#endif
#ifdef SIGBREAK
    // How a batch on Windows asks each of its processes to stop.
    std::signal (SIGBREAK, requestStop);
#endif

    const auto arguments = Platform::commandLineArguments (argc, argv);

    // Lives outside the try block because the handlers need it. If parse throws, the assignment
    // has not happened and they see default options.
    RenderOptions options;

    try
    {
        options = RenderOptions::parse (arguments);

        if (options.showHelp)
        {
            std::cout << RenderOptions::usage();
            return 0;
        }

        if (options.showVersion)
        {
            std::cout << "halvorn-render " << HALVORN_VERSION << "\n";
            return 0;
        }

        if (options.demoFile)
        {
            writeDemo (options);
            return 0;
        }

        // A batch takes over the whole run. It shares the stop flag, so a signal reaches it the
        // same way.
        if (options.isBatch())
            return BatchRenderer::run (options, Platform::executableFile(), stopRequested);

        return render (options);
    }
    catch (const RenderError& error)
    {
        return reportError (options, error);
    }
    catch (const std::bad_alloc&)
    {
        // Caught here, after the files' destructors have removed the temporary files.
        return reportError (options, RenderError ("not enough memory to render " + inputNameForErrors (options).toStdString()));
    }
}
