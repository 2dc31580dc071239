#include "render/AudioFileWriter.h"

#include "render/AudioFileReader.h"
#include "render/RenderError.h"
#include "render/SampleConverter.h"

#include <sndfile.h>

#include <cstring>
#include <vector>

namespace halvorn
{
namespace
{
    int sndfileFormat (const AudioFileWriter::OutputFormat& outputFormat)
    {
        using Kind = AudioFileFormats::Kind;
        const auto pcm = outputFormat.bits == 16 ? SF_FORMAT_PCM_16 : outputFormat.bits == 24 ? SF_FORMAT_PCM_24
                                                                                              : SF_FORMAT_FLOAT;

        switch (outputFormat.kind)
        {
            case Kind::wav:
            {
                const auto bytes = (double) outputFormat.expectedLength * outputFormat.numChannels * (outputFormat.bits / 8);
                return (outputFormat.expectedLength < 0 || bytes > 4.0e9 ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | pcm;
            }
            case Kind::w64: return SF_FORMAT_W64 | pcm;
            case Kind::aiff: return SF_FORMAT_AIFF | pcm;
            case Kind::flac: return SF_FORMAT_FLAC | pcm;
            case Kind::ogg: return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
            case Kind::opus: return SF_FORMAT_OGG | SF_FORMAT_OPUS;
        }

        return 0;
    }

    // libsndfile's virtual I/O onto a JUCE stream, so that the file goes through
    // AtomicFileWriter's checked stream and lands in place only when complete.
    struct StreamIo
    {
        std::unique_ptr<juce::OutputStream> stream;
        sf_count_t length = 0;

        static StreamIo& of (void* data) { return *static_cast<StreamIo*> (data); }

        static sf_count_t getLength (void* data) { return of (data).length; }

        static sf_count_t seek (sf_count_t offset, int whence, void* data)
        {
            auto& io = of (data);
            const auto base = whence == SEEK_CUR ? (sf_count_t) io.stream->getPosition() : whence == SEEK_END ? io.length
                                                                                                              : 0;
            const auto target = base + offset;

            if (target < 0 || ! io.stream->setPosition (target))
                return -1;

            return target;
        }

        static sf_count_t read (void*, sf_count_t, void*) { return 0; }

        static sf_count_t write (const void* bytes, sf_count_t count, void* data)
        {
            auto& io = of (data);

            if (! io.stream->write (bytes, (size_t) count))
                return 0;

            io.length = std::max (io.length, (sf_count_t) io.stream->getPosition());
            return count;
        }

        static sf_count_t tell (void* data) { return (sf_count_t) of (data).stream->getPosition(); }
    };

    void copyTags (SNDFILE* sndfile, const AudioFileWriter::OutputFormat& outputFormat, const AudioFileReader& input)
    {
        // WAV to WAV keeps the LIST/INFO and bext chunks byte for byte; libsndfile's own
        // strings would write a second LIST chunk beside them.
        // A pipe is never asked for chunks: libsndfile would seek it, which reads on into
        // the samples and takes them for the chunk.
        if (outputFormat.kind == AudioFileFormats::Kind::wav && (input.majorType == "WAV" || input.majorType == "RF64") && ! input.isStandardInput())
        {
            const auto list = input.getChunks ("LIST");
            const auto bext = input.getChunks ("bext");

            if (! list.empty() || ! bext.empty())
            {
                for (const auto* chunks : { &list, &bext })
                {
                    for (const auto& data : *chunks)
                    {
                        SF_CHUNK_INFO chunk {};
                        std::strcpy (chunk.id, chunks == &list ? "LIST" : "bext");
                        chunk.id_size = 4;
                        chunk.datalen = (unsigned) data.getSize();
                        chunk.data = const_cast<void*> (data.getData());
                        sf_set_chunk (sndfile, &chunk);
                    }
                }

                return;
            }
        }

        for (const auto& tag : input.getTags())
            sf_set_string (sndfile, tag.id, tag.text.c_str());
    }

    class SndfileWriter : public AudioFileWriter
    {
    public:
        SndfileWriter (const OutputFormat& specToUse, std::unique_ptr<juce::OutputStream> stream, const juce::String& nameToUse,
                       const AudioFileReader* tagsFrom)
            : outputFormat (specToUse),
              name (nameToUse),
              converter (outputFormat.bits, outputFormat.dither, outputFormat.numChannels)
        {
            io.stream = std::move (stream);

            SF_VIRTUAL_IO callbacks { StreamIo::getLength, StreamIo::seek, StreamIo::read, StreamIo::write, StreamIo::tell };
            SF_INFO info {};
            info.samplerate = (int) outputFormat.sampleRate;
            info.channels = outputFormat.numChannels;
            info.format = sndfileFormat (outputFormat);

            if ((double) info.samplerate != outputFormat.sampleRate || ! sf_format_check (&info))
                throw RenderError ("cannot write " + AudioFileFormats::describe (outputFormat.kind).toStdString() + " at " + juce::String (outputFormat.sampleRate, 0).toStdString() + " Hz, " + std::to_string (outputFormat.numChannels) + " channels: " + name.toStdString());

            sndfile = sf_open_virtual (&callbacks, SFM_WRITE, &info, &io);

            if (sndfile == nullptr)
                throw RenderError ("cannot write " + name.toStdString() + " as " + AudioFileFormats::describe (outputFormat.kind).toStdString() + " at " + std::to_string (info.samplerate) + " Hz: " + sf_strerror (nullptr));

            sf_command (sndfile, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);

            // FLAC's own default level, 5 of 8.
            if (outputFormat.kind == AudioFileFormats::Kind::flac)
            {
                double level = 5.0 / 8.0;
                sf_command (sndfile, SFC_SET_COMPRESSION_LEVEL, &level, sizeof (level));
            }

            sf_command (sndfile, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
            isFloat = outputFormat.bits == 32 || AudioFileFormats::isLossy (outputFormat.kind);

            if (tagsFrom != nullptr)
                copyTags (sndfile, outputFormat, *tagsFrom);
        }

        ~SndfileWriter() override
        {
            if (sndfile != nullptr)
                sf_close (sndfile);
        }

        void write (const float* const* channels, int numSamples) override
        {
            const auto numChannels = outputFormat.numChannels;
            sf_count_t written = 0;

            if (isFloat)
            {
                floats.resize ((size_t) numSamples * (size_t) numChannels);

                for (int i = 0; i < numSamples; ++i)
                    for (int c = 0; c < numChannels; ++c)
                        floats[(size_t) i * (size_t) numChannels + (size_t) c] = channels[c][i];

                written = sf_writef_float (sndfile, floats.data(), numSamples);
            }
            else
            {
                // libsndfile takes integers left-justified in 32 bits and keeps the top bits.
                const auto shift = 32 - outputFormat.bits;
                integers.resize ((size_t) numSamples * (size_t) numChannels);

                for (int i = 0; i < numSamples; ++i)
                    for (int c = 0; c < numChannels; ++c)
                        integers[(size_t) i * (size_t) numChannels + (size_t) c] = (int) ((std::uint32_t) converter.convert (c, channels[c][i]) << shift);

                written = sf_writef_int (sndfile, integers.data(), numSamples);
            }

            if (written != numSamples)
                throw RenderError ("writing " + name.toStdString() + " failed (disk full?)");
        }

        void finish() override
        {
            const auto result = sf_close (sndfile);
            sndfile = nullptr;
            io.stream.reset();

            if (result != 0)
                throw RenderError ("writing " + name.toStdString() + " failed: " + sf_error_number (result));
        }

    private:
        OutputFormat outputFormat;
        juce::String name;
        SampleConverter converter;
        StreamIo io;
        SNDFILE* sndfile = nullptr;
        bool isFloat = false;
        std::vector<float> floats;
        std::vector<int> integers;
    };

    // A canonical WAV header with the RIFF and data sizes at 0xFFFFFFFF, which readers
    // that stream (libsndfile, sox, ffmpeg) take as "until the end".
    class StreamingWavWriter : public AudioFileWriter
    {
    public:
        StreamingWavWriter (const OutputFormat& specToUse, juce::OutputStream& streamToUse, const juce::String& nameToUse)
            : outputFormat (specToUse),
              stream (streamToUse),
              name (nameToUse),
              converter (outputFormat.bits, outputFormat.dither, outputFormat.numChannels)
        {
            const auto bytesPerSample = outputFormat.bits / 8;
            const auto blockAlign = bytesPerSample * outputFormat.numChannels;
            const auto rate = (juce::uint32) outputFormat.sampleRate;

            if ((double) rate != outputFormat.sampleRate || (double) rate * blockAlign > 4294967295.0)
                throw RenderError ("cannot write a WAV stream at " + juce::String (outputFormat.sampleRate, 0).toStdString() + " Hz");

            juce::MemoryOutputStream header;
            header.write ("RIFF", 4);
            header.writeInt ((int) 0xffffffff);
            header.write ("WAVEfmt ", 8);
            // Float takes the 18-byte form of the fmt chunk, with an empty extension.
            const auto isFloat = outputFormat.bits == 32;
            header.writeInt (isFloat ? 18 : 16);
            header.writeShort ((short) (isFloat ? 3 : 1));
            header.writeShort ((short) outputFormat.numChannels);
            header.writeInt ((int) rate);
            header.writeInt ((int) (rate * (juce::uint32) blockAlign));
            header.writeShort ((short) blockAlign);
            header.writeShort ((short) outputFormat.bits);

            if (isFloat)
                header.writeShort (0);

            header.write ("data", 4);
            header.writeInt ((int) 0xffffffff);
            put (header.getData(), header.getDataSize());
        }

        void write (const float* const* channels, int numSamples) override
        {
            const auto bytesPerSample = (size_t) outputFormat.bits / 8;
            bytes.resize ((size_t) numSamples * (size_t) outputFormat.numChannels * bytesPerSample);
            auto* out = bytes.data();

            for (int i = 0; i < numSamples; ++i)
            {
                for (int c = 0; c < outputFormat.numChannels; ++c)
                {
                    std::uint32_t word;

                    if (outputFormat.bits == 32)
                        std::memcpy (&word, &channels[c][i], 4);
                    else
                        word = (std::uint32_t) converter.convert (c, channels[c][i]);

                    for (size_t b = 0; b < bytesPerSample; ++b)
                        *out++ = (std::uint8_t) (word >> (8 * b));
                }
            }

            put (bytes.data(), bytes.size());
        }

        void finish() override
        {
            stream.flush();
        }

    private:
        void put (const void* data, size_t size)
        {
            if (! stream.write (data, size))
                throw RenderError ("writing " + name.toStdString() + " failed");
        }

        OutputFormat outputFormat;
        juce::OutputStream& stream;
        juce::String name;
        SampleConverter converter;
        std::vector<std::uint8_t> bytes;
    };
}

std::unique_ptr<AudioFileWriter> AudioFileWriter::create (const OutputFormat& outputFormat, std::unique_ptr<juce::OutputStream> stream,
                                                          const juce::String& name, const AudioFileReader* tagsFrom)
{
    return std::make_unique<SndfileWriter> (outputFormat, std::move (stream), name, tagsFrom);
}

std::unique_ptr<AudioFileWriter> AudioFileWriter::createWavStream (const OutputFormat& outputFormat, juce::OutputStream& stream, const juce::String& name)
{
    return std::make_unique<StreamingWavWriter> (outputFormat, stream, name);
}
}
