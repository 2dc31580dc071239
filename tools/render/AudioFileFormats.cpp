#include "render/AudioFileFormats.h"

#include "render/AiffFloatWriter.h"
#include "render/LibFlacAudioFormat.h"
#include "render/RenderError.h"

#include <limits>

namespace
{
    std::string name (const juce::File& file)
    {
        return file.getFullPathName().toStdString();
    }

    class ShortReadFlaggingStream : public juce::InputStream
    {
    public:
        explicit ShortReadFlaggingStream (std::unique_ptr<juce::InputStream> source)
            : stream (std::move (source)) {}

        void arm() noexcept                    { armed = true; }
        bool sawShortRead() const noexcept     { return shortRead; }

        juce::int64 getTotalLength() override  { return stream->getTotalLength(); }
        bool isExhausted() override            { return stream->isExhausted(); }
        juce::int64 getPosition() override     { return stream->getPosition(); }
        bool setPosition (juce::int64 position) override { return stream->setPosition (position); }

        int read (void* destBuffer, int maxBytesToRead) override
        {
            const auto got = stream->read (destBuffer, maxBytesToRead);
            shortRead = shortRead || (armed && got < maxBytesToRead);
            return got;
        }

    private:
        std::unique_ptr<juce::InputStream> stream;
        bool armed = false;
        bool shortRead = false;
    };

    // Passes every read to the format's own reader and fails it once the file has run
    // out under it.
    class TruncationCheckingReader : public juce::AudioFormatReader
    {
    public:
        TruncationCheckingReader (std::unique_ptr<juce::AudioFormatReader> readerToWrap, const ShortReadFlaggingStream& streamOfReader)
            : AudioFormatReader (nullptr, readerToWrap->getFormatName()),
              reader (std::move (readerToWrap)),
              stream (streamOfReader)
        {
            sampleRate = reader->sampleRate;
            bitsPerSample = reader->bitsPerSample;
            lengthInSamples = reader->lengthInSamples;
            numChannels = reader->numChannels;
            usesFloatingPointData = reader->usesFloatingPointData;
            metadataValues = reader->metadataValues;
        }

        bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile, int numSamples) override
        {
            return reader->readSamples (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples)
                && ! stream.sawShortRead();
        }

    private:
        std::unique_ptr<juce::AudioFormatReader> reader;
        const ShortReadFlaggingStream& stream;
    };
}

namespace
{
    // JUCE's AIFF reader believes the counts at the start of a comments (COMT) or markers
    // (MARK) chunk and loops that many times building strings, whatever the chunk's size:
    // a few kilobytes of such chunks keep it busy for minutes (found by fuzzing). It also
    // allocates an instrument (INST) chunk's stated size, up to 4 GiB, where 20 bytes is
    // the format. So the chunks of an AIFF file are checked first, walked exactly as JUCE
    // walks them: each comment and each marker takes at least 8 bytes of the file.
    void checkAiffChunks (const juce::File& file)
    {
        const auto stream = file.createInputStream();

        if (stream == nullptr || stream->readInt() != (int) juce::ByteOrder::littleEndianInt ("FORM"))
            return;

        const auto formLength = (juce::int64) (juce::uint32) stream->readIntBigEndian();
        const auto formEnd = stream->getPosition() + formLength;
        stream->readInt();

        while (stream->getPosition() < formEnd && ! stream->isExhausted())
        {
            const auto type = stream->readInt();
            const auto length = (juce::int64) (juce::uint32) stream->readIntBigEndian();
            const auto chunkEnd = stream->getPosition() + length;
            const auto bytesPresent = juce::jmin (length, stream->getTotalLength() - stream->getPosition());
            const auto count = (juce::int64) (juce::uint16) stream->readShortBigEndian();

            const auto isCountedChunk = type == (int) juce::ByteOrder::littleEndianInt ("COMT")
                                     || type == (int) juce::ByteOrder::littleEndianInt ("MARK");

            if ((isCountedChunk && 2 + 8 * count > bytesPresent)
                || (type == (int) juce::ByteOrder::littleEndianInt ("INST") && length > 1024))
                throw RenderError (name (file) + " is not a valid AIFF file (a damaged chunk header)");

            stream->setPosition (chunkEnd + (chunkEnd & 1));
        }
    }
}

AudioFileFormats::AudioFileFormats()
{
    manager.registerFormat (new juce::WavAudioFormat(), true);
    manager.registerFormat (new juce::AiffAudioFormat(), false);
    manager.registerFormat (new LibFlacAudioFormat(), false);
}

std::unique_ptr<juce::AudioFormatReader> AudioFileFormats::openReader (const juce::File& file)
{
    if (file.isDirectory())
        throw RenderError (name (file) + " is a directory, not an audio file");

    if (! file.existsAsFile())
        throw RenderError (name (file) + " does not exist");

    auto fileStream = file.createInputStream();

    if (fileStream == nullptr)
        throw RenderError ("cannot open " + name (file) + " for reading");

    checkAiffChunks (file);

    // Every format looks at the contents, so a wrong or missing extension does no harm.
    auto stream = std::make_unique<ShortReadFlaggingStream> (std::move (fileStream));
    auto* streamInReader = stream.get();

    if (auto reader = std::unique_ptr<juce::AudioFormatReader> (manager.createReaderFor (std::move (stream))))
    {
        // JUCE's WAV and AIFF readers fill a data chunk that the file cuts short with
        // silence; they only ever read inside the stated data, so any short read from
        // here on is a truncated file. The FLAC reader finds that for itself.
        // JUCE's AIFF reader takes the frame count as a signed number, so a damaged header
        // can state a negative length, which would "render" into an empty file.
        if (reader->lengthInSamples < 0)
            throw RenderError (name (file) + " states a negative length (damaged header?)");

        if (reader->getFormatName() == LibFlacAudioFormat().getFormatName())
            return reader;

        // JUCE's AIFF reader takes any sample size the header states and then divides by
        // the bytes per frame it makes of it, zero for fewer than 8 bits; its readers only
        // decode these four sizes anyway.
        const auto bits = reader->bitsPerSample;

        if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
            throw RenderError (name (file) + " states " + std::to_string (bits) + " bits per sample, which halvorn-render cannot read");

        streamInReader->arm();
        return std::make_unique<TruncationCheckingReader> (std::move (reader), *streamInReader);
    }

    // Say "not a valid WAV file" when the extension promised one, rather than blaming
    // the format list for a damaged file.
    if (auto* format = manager.findFormatForFileExtension (file.getFileExtension()))
        throw RenderError (name (file) + " is not a valid " + format->getFormatName().upToFirstOccurrenceOf (" ", false, false).toStdString()
                           + " file (damaged or truncated?)");

    throw RenderError (name (file) + ": unsupported audio format (halvorn-render reads WAV, AIFF and FLAC)");
}

AudioFileFormats::Kind AudioFileFormats::kindForWriting (const juce::File& file)
{
    const auto extension = file.getFileExtension().toLowerCase();

    if (extension == ".wav")
        return Kind::wav;

    if (extension == ".aif" || extension == ".aiff")
        return Kind::aiff;

    if (extension == ".flac")
        return Kind::flac;

    throw usageError (name (file) + ": cannot write " + (extension.isEmpty() ? std::string ("a file without an extension")
                                                                              : "\"" + extension.toStdString() + "\" files")
                      + " (OUT must end in .wav, .aif, .aiff or .flac)");
}

juce::String AudioFileFormats::describe (Kind kind)
{
    switch (kind)
    {
        case Kind::wav:  return "WAV";
        case Kind::aiff: return "AIFF";
        case Kind::flac: return "FLAC";
    }

    return {};
}

std::unique_ptr<juce::AudioFormatWriter> AudioFileFormats::createWriter (Kind kind,
                                                                         std::unique_ptr<juce::OutputStream> stream,
                                                                         double sampleRate,
                                                                         int numChannels,
                                                                         int bits)
{
    jassert (bits == 24 || bits == 32);
    jassert (bits == 24 || canHoldFloat (kind));

    std::unique_ptr<juce::AudioFormatWriter> writer;

    // JUCE's WAV writer stores the byte rate through a cast to int, which is undefined
    // beyond its range: a rate no real file has, but one a damaged header can state.
    if (kind == Kind::wav && sampleRate * numChannels * (bits / 8) > (double) std::numeric_limits<int>::max())
        throw RenderError ("cannot write WAV at " + juce::String (sampleRate, 0).toStdString() + " Hz");

    if (kind == Kind::aiff && bits == 32)
    {
        writer = std::make_unique<AiffFloatWriter> (stream.release(), sampleRate, (unsigned) numChannels);
    }
    else
    {
        // JUCE's WAV writer stores 32 bits as IEEE float, which is what --bits 32 asks for.
        std::unique_ptr<juce::AudioFormat> format;

        switch (kind)
        {
            case Kind::wav:  format = std::make_unique<juce::WavAudioFormat>(); break;
            case Kind::aiff: format = std::make_unique<juce::AiffAudioFormat>(); break;
            case Kind::flac: format = std::make_unique<LibFlacAudioFormat>(); break;
        }

        writer.reset (format->createWriterFor (stream.get(), sampleRate, (unsigned) numChannels, bits, {}, 0));

        if (writer != nullptr)
            stream.release();
    }

    if (writer == nullptr)
        throw RenderError ("cannot write " + describe (kind).toStdString() + " at " + std::to_string ((int) sampleRate) + " Hz, "
                           + std::to_string (numChannels) + " channels, " + std::to_string (bits) + " bits");

    return writer;
}
