#include "FuzzSupport.h"
#include "plugin/HalvornAudioProcessor.h"
#include "render/AudioFileReader.h"
#include "render/AudioFileWriter.h"
#include "render/OfflineRenderer.h"
#include "render/ProcessorSettings.h"
#include "render/RenderError.h"

#include <limits>
#include <vector>

#include <unistd.h>

using namespace halvorn;

// Whatever file halvorn-render is given, it either renders it or ends with one clean error
// line: a RenderError, never a crash, a sanitizer report, another exception or a hang.
// This runs the tool's own reading and rendering code the way its main() does, on the
// bytes written to a file, with the output going nowhere. The same file is first loaded as
// a --state file, where the tool must apply exactly what the plug-in applies.
namespace
{
class NullOutputStream : public juce::OutputStream
{
public:
    void flush() override {}
    bool setPosition (juce::int64 newPosition) override
    {
        position = newPosition;
        return true;
    }
    juce::int64 getPosition() override { return position; }

    bool write (const void*, size_t numBytes) override
    {
        position += (juce::int64) numBytes;
        return true;
    }

private:
    juce::int64 position = 0;
};

// Enough to pass every stage of the render many times over; a longer file is stopped
// there the way SIGINT stops the tool, so one input never takes more than a moment.
constexpr juce::int64 samplesToRender = 1 << 14;

std::vector<float> parameterValues (HalvornAudioProcessor& processor)
{
    std::vector<float> values;

    for (auto* parameter : processor.getParameters())
        values.push_back (parameter->getValue());

    return values;
}

// Either the state is applied, and the settings are those of the plug-in given the same
// bytes by a host, or the tool ends with the one error for a file that is not a state,
// and the plug-in, too, kept the settings it had.
void loadState (const juce::File& file, const uint8_t* data, size_t size, HalvornAudioProcessor& processor)
{
    HalvornAudioProcessor plugIn;
    plugIn.setStateInformation (data, (int) juce::jmin (size, (size_t) std::numeric_limits<int>::max()));

    RenderOptions options;
    options.stateFile = file;

    try
    {
        ProcessorSettings::apply (options, processor);
    }
    catch (const RenderError& error)
    {
        HALVORN_FUZZ_CHECK (error.exitCode == RenderError::failed && juce::String (error.what()).contains ("is not a Halvorn state"),
                            "--state ended with: %s", error.what());
        HALVORN_FUZZ_CHECK (parameterValues (plugIn) == parameterValues (processor), "the plug-in applied a state the tool refused");
        return;
    }

    HALVORN_FUZZ_CHECK (parameterValues (plugIn) == parameterValues (processor), "the tool applied other settings than the plug-in");
}

void render (const juce::File& file, HalvornAudioProcessor& processor, HalvornAudioProcessor& linearPath)
{
    auto reader = AudioFileReader::open (file);

    // The checks main() makes before it renders.
    if (reader->numChannels < 1 || reader->numChannels > 2)
        throw RenderError ("channels");

    if (! (reader->sampleRate > 0.0 && std::isfinite (reader->sampleRate)))
        throw RenderError ("rate");

    OfflineRenderer::Setup setup;
    setup.sampleRate = reader->sampleRate;
    setup.numChannels = (int) reader->numChannels;

    // Half the inputs go through the true-peak limiter too, which must hold its ceiling
    // whatever it is given.
    const auto limited = file.getSize() % 2 == 1;

    if (limited)
        setup.truePeakCeilingDb = -1.0;

    AudioFileWriter::OutputFormat outputFormat;
    outputFormat.sampleRate = setup.sampleRate;
    outputFormat.numChannels = setup.numChannels;
    outputFormat.bits = 32;
    outputFormat.expectedLength = reader->lengthInSamples;
    const auto tags = Tags::read (*reader);
    auto writer = AudioFileWriter::create (outputFormat, std::make_unique<NullOutputStream>(), "nowhere", &tags);
    OfflineRenderer renderer (processor, linearPath, setup);

    std::atomic<bool> stop { false };
    const auto length = reader->lengthInSamples;
    const auto result = renderer.render (
        *reader, writer.get(), nullptr, [&] (double fraction) {
            if (fraction * (double) (length + 5) > (double) samplesToRender)
                stop = true;
        },
        stop);

    // A file that leaves its length open (a FLAC stream's header may) is read to its end.
    HALVORN_FUZZ_CHECK (result.outputLength == result.inputLength && (length < 0 || result.inputLength == length),
                        "%lld samples rendered from %lld read of %lld stated", (long long) result.outputLength,
                        (long long) result.inputLength, (long long) length);
    HALVORN_FUZZ_CHECK (! limited || result.outputReconstructedPeak <= std::pow (10.0f, -1.0f / 20.0f),
                        "the limiter let a reconstructed peak of %g through a ceiling of -1 dBTP", (double) result.outputReconstructedPeak);
    writer->finish();
}

juce::File scratchFolder()
{
    static const auto folder = [] {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("halvorn-fuzz-render-" + juce::String ((int) getpid()));
        f.createDirectory();
        return f;
    }();
    return folder;
}
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    FuzzSupport::initialiseJuceOnce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    FuzzSupport::initialiseJuceOnce();

    // The extension only changes which error message a bad file gets; the last byte picks
    // one, so that every message is reached.
    static const char* const extensions[] = { ".wav", ".aiff", ".flac", ".bin" };
    const auto file = scratchFolder().getChildFile (juce::String ("input") + extensions[size > 0 ? data[size - 1] % 4 : 0]);
    // JUCE writes no bytes by deleting the file; the empty input is an empty file.
    HALVORN_FUZZ_CHECK (size > 0 ? file.replaceWithData (data, size) : file.create().wasOk(), "cannot write %s",
                        file.getFullPathName().toRawUTF8());

    // As main() does, the settings go to both processors the renderer takes.
    HalvornAudioProcessor processor, linearPath;

    for (auto* target : { &processor, &linearPath })
        loadState (file, data, size, *target);

    try
    {
        render (file, processor, linearPath);
    }
    catch (const RenderError&)
    {
    }

    file.deleteFile();
    return 0;
}
