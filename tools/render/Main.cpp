#include "plugin/HalvornAudioProcessor.h"
#include "render/AtomicFileWriter.h"
#include "render/AudioFileFormats.h"
#include "render/DemoSignal.h"
#include "render/OfflineRenderer.h"
#include "render/ProcessorSettings.h"
#include "render/ProgressBar.h"
#include "render/RenderError.h"
#include "render/RenderOptions.h"
#include "render/RenderReport.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <iostream>
#include <sys/stat.h>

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

    // Two names for one file (a symlink, a hard link, "./a.wav" and "a.wav") have the
    // same device and inode.
    bool isSameFile (const juce::File& a, const juce::File& b)
    {
        struct stat first {}, second {};

        if (::stat (a.getFullPathName().toRawUTF8(), &first) != 0 || ::stat (b.getFullPathName().toRawUTF8(), &second) != 0)
            return a == b;

        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    }

    void checkCanCreate (const juce::File& file)
    {
        if (file.isDirectory())
            throw RenderError (name (file) + " is a directory");

        if (! file.getParentDirectory().isDirectory())
            throw RenderError ("the directory " + name (file.getParentDirectory()) + " does not exist");
    }

    int chooseBits (const RenderOptions& options, AudioFileFormats::Kind kind, bool inputIsFloat)
    {
        if (options.bits == 32 && ! AudioFileFormats::canHoldFloat (kind))
            throw usageError (AudioFileFormats::describe (kind).toStdString() + " holds integers only: use --bits 24, or a .wav or .aiff OUT for 32-bit float");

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
            auto writer = AudioFileFormats::createWriter (kind, demo.openStream(), DemoSignal::sampleRate, signal.getNumChannels(), bits);

            if (! writer->writeFromAudioSampleBuffer (signal, 0, signal.getNumSamples()))
                throw RenderError ("writing " + name (file) + " failed");
        }

        demo.commit();
        std::cerr << "halvorn-render: wrote the demo signal to " << file.getRelativePathFrom (juce::File::getCurrentWorkingDirectory())
                  << " (" << DemoSignal::seconds << " s, stereo, " << DemoSignal::sampleRate << " Hz, " << bits
                  << (bits == 32 ? "-bit float" : "-bit PCM") << ")\n";
    }

    int render (const RenderOptions& options)
    {
        HalvornAudioProcessor processor;
        HalvornAudioProcessor linearPath;
        ProcessorSettings::apply (options, processor);
        ProcessorSettings::apply (options, linearPath);

        if (options.saveStateFile)
            checkCanCreate (*options.saveStateFile);

        if (! options.rendersAudio())
        {
            auto state = prepareState (options, processor);
            state->commit();
            std::cerr << "halvorn-render: saved " << ProcessorSettings::asOptions (processor) << " to "
                      << options.saveStateFile->getRelativePathFrom (juce::File::getCurrentWorkingDirectory()) << "\n";
            return 0;
        }

        const auto kind = AudioFileFormats::kindForWriting (options.output);
        checkCanCreate (options.output);

        if (isSameFile (options.input, options.output) && ! options.overwrite)
            throw usageError ("OUT is the same file as IN: pass --overwrite to replace it");

        if (options.saveStateFile && (isSameFile (*options.saveStateFile, options.input) || isSameFile (*options.saveStateFile, options.output)))
            throw usageError ("--save-state must name a file other than IN and OUT");

        AudioFileFormats formats;
        auto reader = formats.openReader (options.input);

        if (reader->numChannels < 1 || reader->numChannels > 2)
            throw RenderError (name (options.input) + " has " + std::to_string (reader->numChannels)
                               + " channels: halvorn-render takes mono or stereo files");

        if (! (reader->sampleRate > 0.0 && std::isfinite (reader->sampleRate)))
            throw RenderError (name (options.input) + " states no usable sample rate");

        const auto numChannels = (int) reader->numChannels;
        const auto sampleRate = reader->sampleRate;
        const auto bits = chooseBits (options, kind, reader->usesFloatingPointData);

        RenderReport report;
        report.input = { options.input, reader->getFormatName().upToFirstOccurrenceOf (" ", false, false), numChannels, sampleRate,
                         reader->lengthInSamples, (int) reader->bitsPerSample, reader->usesFloatingPointData };

        OfflineRenderer::Setup setup;
        setup.sampleRate = sampleRate;
        setup.numChannels = numChannels;
        setup.blockSize = options.blockSize;
        setup.keepLatency = options.keepLatency;
        setup.integerOutput = bits != 32;

        AtomicFileWriter output (options.output);
        auto writer = AudioFileFormats::createWriter (kind, output.openStream(), sampleRate, numChannels, bits);
        OfflineRenderer renderer (processor, linearPath, setup);
        ProgressBar progressBar ((double) reader->lengthInSamples / sampleRate);

        std::signal (SIGINT, requestStop);
        std::signal (SIGTERM, requestStop);

        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto result = renderer.render (*reader, *writer, [&] (double fraction) { progressBar.update (fraction); }, stopRequested);
        progressBar.clear();

        writer.reset();
        reader.reset();
        auto state = prepareState (options, processor);
        output.commit();

        if (state != nullptr)
            state->commit();

        report.seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
        report.input.samplePeak = result.inputSamplePeak;
        report.input.truePeak = result.inputTruePeak;
        report.output = { options.output, AudioFileFormats::describe (kind), numChannels, sampleRate, result.outputLength,
                          bits, bits == 32, result.outputSamplePeak, result.outputTruePeak };
        report.settingsAsOptions = ProcessorSettings::asOptions (processor);
        report.settingsAsJson = ProcessorSettings::asJson (processor);
        report.latencySamples = processor.getLatencySamples();
        report.keepLatency = options.keepLatency;
        report.blockSize = options.blockSize;
        report.changedSamples = result.changedSamples;
        report.totalSamples = result.totalSamples;
        report.peakGainReductionDb = result.peakGainReductionDb;

        if (result.samplesBeyondFullScale > 0)
            report.warnings.add (juce::String ((juce::int64) result.samplesBeyondFullScale)
                                 + " samples above full scale were clipped to fit 24-bit PCM (--bits 32 keeps them)");

        if (result.nonFiniteInputSamples > 0)
            report.warnings.add ("the input holds " + juce::String ((juce::int64) result.nonFiniteInputSamples)
                                 + " samples that are not finite numbers; the processor silences every block that has one");

        if (options.json)
        {
            std::cout << report.toJson();

            for (const auto& warning : report.warnings)
                std::cerr << "halvorn-render: warning: " << warning << "\n";
        }
        else
        {
            std::cerr << report.toText();
        }

        return 0;
    }
}

int main (int argc, char* argv[])
{
    // The parameter tree's timers need a message manager, even with no window to show.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    try
    {
        const auto options = RenderOptions::parse (arguments);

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

        return render (options);
    }
    catch (const RenderError& error)
    {
        std::cerr << "halvorn-render: " << error.what() << "\n";
        return error.exitCode;
    }
}
