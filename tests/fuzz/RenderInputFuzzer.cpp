#include "FuzzSupport.h"
#include "plugin/HalvornAudioProcessor.h"
#include "render/AudioFileReader.h"
#include "render/AudioFileWriter.h"
#include "render/OfflineRenderer.h"
#include "render/RenderError.h"

#include <unistd.h>

// Whatever file halvorn-render is given, it either renders it or ends with one clean error
// line: a RenderError, never a crash, a sanitizer report, another exception or a hang.
// This runs the tool's own reading and rendering code the way its main() does, on the
// bytes written to a file, with the output going nowhere.
namespace
{
    class NullOutputStream : public juce::OutputStream
    {
    public:
        void flush() override {}
        bool setPosition (juce::int64 newPosition) override { position = newPosition; return true; }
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

    void render (const juce::File& file)
    {
        auto reader = AudioFileReader::open (file);

        // The checks main() makes before it renders.
        if (reader->numChannels < 1 || reader->numChannels > 2)
            throw RenderError ("channels");

        if (! (reader->sampleRate > 0.0 && std::isfinite (reader->sampleRate)))
            throw RenderError ("rate");

        HalvornAudioProcessor processor, linearPath;
        OfflineRenderer::Setup setup;
        setup.sampleRate = reader->sampleRate;
        setup.numChannels = (int) reader->numChannels;

        AudioFileWriter::Spec spec;
        spec.sampleRate = setup.sampleRate;
        spec.numChannels = setup.numChannels;
        spec.bits = 32;
        spec.expectedLength = reader->lengthInSamples;
        auto writer = AudioFileWriter::create (spec, std::make_unique<NullOutputStream>(), "nowhere", reader.get());
        OfflineRenderer renderer (processor, linearPath, setup);

        std::atomic<bool> stop { false };
        const auto length = reader->lengthInSamples;
        const auto result = renderer.render (*reader, writer.get(), nullptr, [&] (double fraction)
        {
            if (fraction * (double) (length + 5) > (double) samplesToRender)
                stop = true;
        }, stop);

        // A file that leaves its length open (a FLAC stream's header may) is read to its end.
        HALVORN_FUZZ_CHECK (result.outputLength == result.inputLength && (length < 0 || result.inputLength == length),
                            "%lld samples rendered from %lld read of %lld stated", (long long) result.outputLength,
                            (long long) result.inputLength, (long long) length);
        writer->finish();
    }

    juce::File scratchFolder()
    {
        static const auto folder = []
        {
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
    HALVORN_FUZZ_CHECK (file.replaceWithData (data, size), "cannot write %s", file.getFullPathName().toRawUTF8());

    try
    {
        render (file);
    }
    catch (const RenderError&)
    {
    }

    file.deleteFile();
    return 0;
}
