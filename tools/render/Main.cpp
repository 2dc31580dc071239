#include "plugin/HalvornAudioProcessor.h"
#include "plugin/ParameterIds.h"
#include "render/AtomicFileWriter.h"
#include "render/AudioFileFormats.h"
#include "render/AudioFileReader.h"
#include "render/AudioFileWriter.h"
#include "render/BatchRenderer.h"
#include "render/DemoSignal.h"
#include "render/FlacTags.h"
#include "render/LoudnessSearch.h"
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

using namespace halvorn;

namespace
{
std::atomic<bool> stopRequested { false };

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
    bool setPosition (juce::int64) override { return false; }
    juce::int64 getPosition() override { return position; }

    bool write (const void* data, size_t numBytes) override
    {
        position += (juce::int64) numBytes;
        return std::fwrite (data, 1, numBytes, stdout) == numBytes;
    }

private:
    juce::int64 position = 0;
};

void checkCanCreate (const juce::File& file)
{
    if (file.isDirectory())
        throw RenderError (name (file) + " is a directory");

    if (! file.getParentDirectory().isDirectory())
        throw RenderError ("the directory " + name (file.getParentDirectory()) + " does not exist");
}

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
    if (! options.saveStateFile)
        return {};

    auto file = std::make_unique<AtomicFileWriter> (*options.saveStateFile);
    const auto blob = ProcessorSettings::saveState (processor);
    file->openStream()->write (blob.getData(), blob.getSize());
    return file;
}

void writeDemo (const RenderOptions& options)
{
    const auto& file = *options.demoFile;
    const auto kind = AudioFileFormats::kindForWriting (file);
    checkCanCreate (file);
    const auto bits = chooseBits (options, kind, false);

    const auto signal = DemoSignal::make();
    AtomicFileWriter demo (file);

    {
        AudioFileWriter::OutputFormat outputFormat;
        outputFormat.kind = kind;
        outputFormat.sampleRate = DemoSignal::sampleRate;
        outputFormat.numChannels = signal.getNumChannels();
        outputFormat.bits = bits;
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

std::unique_ptr<AudioFileReader> openInput (const RenderOptions& options)
{
    auto reader = options.inputIsStandardInput ? AudioFileReader::openStandardInput() : AudioFileReader::open (options.input);
    const auto& inputName = reader->getName().toStdString();

    if (reader->numChannels < 1 || reader->numChannels > 2)
        throw RenderError (inputName + " has " + std::to_string (reader->numChannels) + " channels: halvorn-render takes mono or stereo files");

    if (! (reader->sampleRate > 0.0 && std::isfinite (reader->sampleRate)))
        throw RenderError (inputName + " states no usable sample rate");

    return reader;
}

OfflineRenderer::Setup makeSetup (const RenderOptions& options, const AudioFileReader& reader, int bits)
{
    OfflineRenderer::Setup setup;
    setup.sampleRate = reader.sampleRate;
    setup.numChannels = reader.numChannels;
    setup.blockSize = options.blockSize;
    setup.keepLatency = options.keepLatency;
    setup.integerOutput = bits != 32;
    setup.truePeakCeilingDb = options.truePeakCeilingDb;
    return setup;
}

struct Output
{
    std::unique_ptr<AtomicFileWriter> file;
    std::unique_ptr<AudioFileWriter> writer;
    AudioFileFormats::Kind kind = AudioFileFormats::Kind::wav;
    int bits = 24;
    juce::File target;
};

void finishOutput (Output& output, const AudioFileReader& reader)
{
    if (output.writer != nullptr)
        output.writer->finish();

    output.writer.reset();

    if (output.file != nullptr && output.kind == AudioFileFormats::Kind::flac && ! reader.isStandardInput() && reader.format == "FLAC")
        FlacTags::copyVorbisComment (reader.getFile(), output.file->getTemporaryFile(), output.target.getFullPathName());
}

void printReport (const RenderOptions& options, const RenderReport& report)
{
    auto& reportStream = options.outputIsStandardOutput ? std::cerr : std::cout;

    if (options.json)
    {
        reportStream << report.toJson() << std::flush;

        for (const auto& warning : report.warnings)
            std::cerr << "halvorn-render: warning: " << warning << "\n";
    }
    else
    {
        std::cerr << report.toText();
    }
}

int render (RenderOptions options)
{
    if (options.saveStateFile)
        checkCanCreate (*options.saveStateFile);

    if (! options.rendersAudio())
    {
        HalvornAudioProcessor processor;
        ProcessorSettings::apply (options, processor);
        auto state = prepareState (options, processor);
        state->commit();
        std::cerr << "halvorn-render: saved " << ProcessorSettings::asOptions (processor) << " to "
                  << options.saveStateFile->getRelativePathFrom (juce::File::getCurrentWorkingDirectory()) << "\n";
        return 0;
    }

    if (options.targetLufs)
    {
        HalvornAudioProcessor probe;
        ProcessorSettings::apply (options, probe);

        if (probe.parameters.getRawParameterValue (ParameterIds::gainCompensation)->load() >= 0.5f)
            throw usageError ("--target-lufs cannot work with gain compensation on: the output's loudness then does not follow the input gain");
    }

    const auto kind = options.outputIsStandardOutput ? AudioFileFormats::Kind::wav : AudioFileFormats::kindForWriting (options.output);
    std::optional<AudioFileFormats::Kind> deltaKind;

    if (options.deltaFile)
        deltaKind = AudioFileFormats::kindForWriting (*options.deltaFile);

    if (! options.outputIsStandardOutput)
    {
        checkCanCreate (options.output);

        if (! options.inputIsStandardInput && Platform::isSameFile (options.input, options.output) && ! options.overwrite)
            throw usageError ("OUT is the same file as IN: pass --overwrite to replace it");
    }

    if (options.deltaFile)
    {
        checkCanCreate (*options.deltaFile);

        if ((! options.inputIsStandardInput && Platform::isSameFile (*options.deltaFile, options.input)) || (! options.outputIsStandardOutput && Platform::isSameFile (*options.deltaFile, options.output)))
            throw usageError ("--delta must name a file other than IN and OUT");
    }

    if (options.saveStateFile && ((! options.inputIsStandardInput && Platform::isSameFile (*options.saveStateFile, options.input)) || (! options.outputIsStandardOutput && Platform::isSameFile (*options.saveStateFile, options.output))))
        throw usageError ("--save-state must name a file other than IN and OUT");

    auto reader = openInput (options);
    const auto inputName = reader->getName();
    const auto bits = chooseBits (options, kind, reader->isFloat);
    const auto deltaBits = deltaKind ? chooseBits (options, *deltaKind, true) : 32;

    if (options.outputIsStandardOutput && bits != 16 && bits != 24 && bits != 32)
        throw usageError ("a WAV stream takes --bits 16, 24 or 32");

    std::optional<double> gainFound;
    ProgressBar progressBar (reader->lengthInSamples > 0 ? (double) reader->lengthInSamples / reader->sampleRate : 0.0);
    const auto started = juce::Time::getMillisecondCounterHiRes();

    // A search decodes the input once and renders the final pass from memory too; one
    // bar covers all of it, the final pass taking its second half.
    std::optional<DecodedAudio> decoded;
    auto finalShare = 1.0;

    if (options.targetLufs && options.albumGainDb)
    {
        gainFound = *options.albumGainDb;
        options = LoudnessSearch::withGain (options, *gainFound);
    }
    else if (options.targetLufs)
    {
        decoded = DecodedAudio::read (
            *reader, [&] (double fraction) { progressBar.update (0.1 * fraction); }, stopRequested);
        const auto outcome = LoudnessSearch::find (
            options, decoded->integratedLufs, inputName,
            [&] (double gainDb) { return LoudnessSearch::trial (options, gainDb, *decoded, options.blockSize, stopRequested); },
            [&] (int trials) { progressBar.update (0.1 + 0.1 * std::min (trials, 4)); });
        gainFound = outcome.gainDb;
        options = LoudnessSearch::withGain (options, *gainFound);
        finalShare = 0.5;
    }

    HalvornAudioProcessor processor;
    HalvornAudioProcessor linearPath;
    ProcessorSettings::apply (options, processor);
    ProcessorSettings::apply (options, linearPath);

    const auto numChannels = reader->numChannels;
    const auto sampleRate = reader->sampleRate;

    RenderReport report;
    report.input.file = options.input;
    report.input.path = options.inputIsStandardInput ? "-" : "";
    report.input.format = reader->format;
    report.input.numChannels = numChannels;
    report.input.sampleRate = sampleRate;
    report.input.lengthInSamples = reader->lengthInSamples;
    report.input.bits = reader->bits;
    report.input.isFloat = reader->isFloat;
    report.input.isLossy = reader->bits == 0;
    report.input.encoding = reader->encoding;

    auto outputFormat = [&] (AudioFileFormats::Kind k, int b) {
        AudioFileWriter::OutputFormat s;
        s.kind = k;
        s.sampleRate = sampleRate;
        s.numChannels = numChannels;
        s.bits = b;
        s.dither = options.dither && b == 16;
        s.expectedLength = reader->lengthInSamples < 0 ? -1 : reader->lengthInSamples + processor.getLatencySamples();
        return s;
    };

    Output output { {}, {}, kind, bits, options.output };
    StandardOutputStream standardOutput;

    if (options.outputIsStandardOutput)
    {
        Platform::setStandardStreamsBinary();
        output.writer = AudioFileWriter::createWavStream (outputFormat (kind, bits), standardOutput, "standard output");
    }
    else
    {
        output.file = std::make_unique<AtomicFileWriter> (options.output);
        output.writer = AudioFileWriter::create (outputFormat (kind, bits), output.file->openStream(), options.output.getFullPathName(), reader.get());
    }

    Output delta { {}, {}, deltaKind.value_or (AudioFileFormats::Kind::wav), deltaBits, options.deltaFile.value_or (juce::File()) };

    if (options.deltaFile)
    {
        delta.file = std::make_unique<AtomicFileWriter> (*options.deltaFile);
        delta.writer = AudioFileWriter::create (outputFormat (*deltaKind, deltaBits), delta.file->openStream(), options.deltaFile->getFullPathName(), nullptr);
    }

    OfflineRenderer renderer (processor, linearPath, makeSetup (options, *reader, bits));
    OfflineRenderer::Result result;

    try
    {
        const auto progress = [&] (double fraction) { progressBar.update (1.0 - finalShare + finalShare * fraction); };
        result = decoded ? renderer.render (decoded->play(), output.writer.get(), delta.writer.get(), progress, stopRequested)
                         : renderer.render (*reader, output.writer.get(), delta.writer.get(), progress, stopRequested);
    }
    catch (const RenderError& error)
    {
        progressBar.clear();

        if (error.exitCode == RenderError::interrupted)
            throw RenderError ("interrupted: " + inputName.toStdString() + " was not rendered", RenderError::interrupted);

        throw;
    }

    progressBar.clear();

    finishOutput (output, *reader);
    finishOutput (delta, *reader);
    reader.reset();
    auto state = prepareState (options, processor);

    if (output.file != nullptr)
        output.file->commit();

    if (delta.file != nullptr)
        delta.file->commit();

    if (state != nullptr)
        state->commit();

    report.seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    report.input.lengthInSamples = result.inputLength;
    report.input.samplePeak = result.inputSamplePeak;
    report.input.truePeak = result.inputTruePeak;
    report.input.reconstructedPeak = result.inputReconstructedPeak;
    report.input.loudness = result.inputLoudness;
    report.input.nonFiniteSamples = result.nonFiniteInputSamples;
    report.output.file = options.output;
    report.output.path = options.outputIsStandardOutput ? "-" : "";
    report.output.format = AudioFileFormats::describe (kind);
    report.output.numChannels = numChannels;
    report.output.sampleRate = sampleRate;
    report.output.lengthInSamples = result.outputLength;
    report.output.bits = AudioFileFormats::isLossy (kind) ? 0 : bits;
    report.output.isFloat = bits == 32;
    report.output.samplePeak = result.outputSamplePeak;
    report.output.truePeak = result.outputTruePeak;
    report.output.reconstructedPeak = result.outputReconstructedPeak;
    report.truePeakCeilingDb = options.truePeakCeilingDb;
    report.limiter = result.limiter;
    report.output.loudness = result.outputLoudness;
    report.output.isLossy = AudioFileFormats::isLossy (kind);
    report.settingsAsOptions = ProcessorSettings::asOptions (processor);
    report.settingsAsJson = ProcessorSettings::asJson (processor);
    report.latencySamples = processor.getLatencySamples();
    report.keepLatency = options.keepLatency;
    report.blockSize = options.blockSize;
    report.changedSamples = result.changedSamples;
    report.totalSamples = result.totalSamples;
    report.peakGainReductionDb = result.peakGainReductionDb;
    report.targetLufs = options.targetLufs;
    report.gainFoundDb = gainFound.value_or (0.0);

    if (options.deltaFile)
        report.deltaPath = options.deltaFile->getRelativePathFrom (juce::File::getCurrentWorkingDirectory());

    if (result.samplesBeyondFullScale > 0 && ! AudioFileFormats::isLossy (kind))
        report.warnings.add (juce::String ((juce::int64) result.samplesBeyondFullScale) + " samples above full scale were clipped to fit " + juce::String (bits) + "-bit PCM (--bits 32 keeps them)");

    if (result.nonFiniteInputSamples > 0)
        report.warnings.add ("the input holds " + juce::String ((juce::int64) result.nonFiniteInputSamples) + " samples that are not finite numbers; the processor silences every block that has one");

    printReport (options, report);
    return 0;
}

juce::String inputNameForErrors (const RenderOptions& options)
{
    return options.inputIsStandardInput ? juce::String ("-") : options.input.getFullPathName();
}
}

int main (int argc, char* argv[])
{
    // The parameter tree's timers need a message manager, even with no window to show.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    std::signal (SIGINT, requestStop);
    std::signal (SIGTERM, requestStop);
#ifdef SIGBREAK
    // How a batch on Windows asks each of its processes to stop.
    std::signal (SIGBREAK, requestStop);
#endif

    const auto arguments = Platform::commandLineArguments (argc, argv);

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

        if (options.isBatch())
            return BatchRenderer::run (options, juce::File::getSpecialLocation (juce::File::currentExecutableFile), stopRequested);

        return render (options);
    }
    catch (const RenderError& error)
    {
        std::cerr << "halvorn-render: " << error.what() << "\n";

        if (options.json && options.rendersAudio() && error.exitCode == RenderError::failed)
            (options.outputIsStandardOutput ? std::cerr : std::cout) << RenderReport::errorJson (inputNameForErrors (options), error.what());

        return error.exitCode;
    }
}
