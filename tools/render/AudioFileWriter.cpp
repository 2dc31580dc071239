/*
 * Turns blocks of per-channel float samples into a finished audio file by one of two routes. The
 * first interleaves them for libsndfile, whose output comes back through callbacks onto a JUCE
 * stream; the second lays out the WAV bytes itself for a stream that cannot seek. Integer output
 * passes through a SampleConverter on both routes, while float output bypasses it. For a WAV file
 * with tags or float samples, space is reserved in the header at construction, the callbacks keep
 * a copy of the file's start, and finish() lays the header out again from that copy once
 * libsndfile has closed.
 */
#include "render/AudioFileWriter.h"

#include "render/RenderError.h"
#include "render/SampleConverter.h"

#include <sndfile.h>

#include <cstring>
#include <vector>

namespace halvorn
{
namespace
{
    // Any depth other than 16 or 24 becomes float here. A combination libsndfile does not support,
    // such as FLAC with float, is turned down by sf_format_check in the SndfileWriter constructor.
    int sndfileFormat (const AudioFileWriter::OutputFormat& outputFormat)
    {
        using Kind = AudioFileFormats::Kind;
        const auto pcm = outputFormat.bits == 16 ? SF_FORMAT_PCM_16 : outputFormat.bits == 24 ? SF_FORMAT_PCM_24
                                                                                              : SF_FORMAT_FLOAT;

        switch (outputFormat.kind)
        {
            case Kind::wav:
            {
                // Computed in double so that a long render cannot overflow. The 4.0e9 limit stays
                // below the 32-bit maximum of 4294967295, which leaves room for the header and
                // tags. 24-bit stereo takes 6 bytes a frame, so it becomes RF64 from 666,666,667
                // frames on.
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
        // The furthest position written so far, not the current one: libsndfile seeks back to
        // rewrite its header, and SEEK_END must still mean the end of the file.
        sf_count_t length = 0;

        // What libsndfile wrote at the start of the file, for the header's rewrite.
        static constexpr size_t headCapacity = 1 << 16;
        std::vector<char> head;

        static StreamIo& of (void* data) { return *static_cast<StreamIo*> (data); }

        static sf_count_t getLength (void* data) { return of (data).length; }

        // An offset from the start, the current position or the end; a negative target or a failed
        // move gives -1, which libsndfile takes as an error.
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

        // The file is opened with SFM_WRITE and an output stream cannot be read back, so this
        // reports no bytes.
        static sf_count_t read (void*, sf_count_t, void*) { return 0; }

        static sf_count_t write (const void* bytes, sf_count_t count, void* data)
        {
            auto& io = of (data);
            const auto position = (sf_count_t) io.stream->getPosition();

            if (position < (sf_count_t) headCapacity)
            {
                // Only the part inside the first 64 KiB is kept: 1000 bytes at position 65000 give
                // an end of 65536, so 536 are copied. A later write at the same position replaces
                // the earlier bytes, so the copy follows libsndfile's own header updates.
                const auto end = (size_t) std::min (position + count, (sf_count_t) headCapacity);

                if (io.head.size() < end)
                    io.head.resize (end);

                std::memcpy (io.head.data() + position, bytes, end - (size_t) position);
            }

            if (! io.stream->write (bytes, (size_t) count))
                return 0;

            // The maximum matters after a seek back: rewriting the header must not shrink the
            // length.
            io.length = std::max (io.length, (sf_count_t) io.stream->getPosition());
            return count;
        }

        static sf_count_t tell (void* data) { return (sf_count_t) of (data).stream->getPosition(); }
    };

    // Marks the reserved chunk so that rewrittenHeader can find it again. A chunk id is exactly
    // four characters.
    constexpr const char* placeholderId = "hvpl";

    std::uint32_t littleEndian32 (const char* bytes)
    {
        return juce::ByteOrder::littleEndianInt (bytes);
    }

    // libsndfile pads every chunk it is given to a multiple of four bytes and writes float
    // with a 16-byte fmt chunk, which readers warn about. So it is given one placeholder
    // chunk, and once it has closed the file the header from fmt to data is laid out
    // again in the same number of bytes: fmt (float: 18 bytes, cbSize 0), the chunks it
    // wrote, the tag chunks at their own sizes with RIFF's pad byte, and JUNK for the rest.
    std::vector<char> rewrittenHeader (const std::vector<char>& head, const std::vector<Tags::Chunk>& chunks, size_t& start)
    {
        struct Found
        {
            std::string id;
            size_t offset, size;
        };

        std::vector<Found> found;
        // The walk starts after the 12 bytes of RIFF or RF64 id, size and WAVE. dataAt stays 0
        // when no data chunk begins within the kept head.
        size_t at = 12, dataAt = 0;

        while (at + 8 <= head.size())
        {
            const std::string id (head.data() + at, 4);
            const size_t size = littleEndian32 (head.data() + at + 4);

            if (id == "data")
            {
                dataAt = at;
                break;
            }

            found.push_back ({ id, at, size });
            // A chunk's size excludes its 8-byte header and the pad byte after an odd body, so a
            // size of 5 moves on by 14. Reaching the data chunk inside the head also proves that
            // each chunk listed before it lies wholly within the head, which the copies below rely
            // on.
            at += 8 + size + (size & 1);
        }

        if (dataAt == 0 || found.empty())
            return {};

        size_t fmtIndex = 0;

        while (fmtIndex < found.size() && found[fmtIndex].id != "fmt ")
            ++fmtIndex;

        if (fmtIndex == found.size() || found[fmtIndex].size < 16)
            return {};

        juce::MemoryOutputStream out;
        const auto* fmt = head.data() + found[fmtIndex].offset + 8;
        const auto tag = (std::uint16_t) juce::ByteOrder::littleEndianShort (fmt);
        // Format tag 3 is IEEE float. With 0xfffe, the extensible form, the real tag is in the
        // first two bytes of the subformat at offset 24, which are there only when the chunk has
        // its 40 bytes.
        const auto isFloat = tag == 3 || (tag == 0xfffe && found[fmtIndex].size >= 40 && fmt[24] == 3 && fmt[25] == 0);

        out.write ("fmt ", 4);

        if (isFloat)
        {
            out.writeInt (18);
            out.writeShort (3);
            // The 14 bytes after the tag are channels, sample rate, byte rate, block align and
            // bits per sample, the same in the plain and extensible forms. An extensible float
            // chunk therefore comes out as the plain 18-byte one.
            out.write (fmt + 2, 14);
            out.writeShort (0);
        }
        else
        {
            // Starts 4 bytes before the body so that the size field is copied too; the id is
            // already written.
            out.write (fmt - 4, 4 + found[fmtIndex].size + (found[fmtIndex].size & 1));
        }

        // Chunks ahead of fmt are not copied, because the replacement starts at fmt and leaves
        // them untouched in the file. All tag chunks go where the placeholder stood.
        for (size_t i = fmtIndex + 1; i < found.size(); ++i)
        {
            if (found[i].id != placeholderId)
            {
                out.write (head.data() + found[i].offset, 8 + found[i].size + (found[i].size & 1));
                continue;
            }

            for (const auto& chunk : chunks)
            {
                out.write (chunk.id, 4);
                out.writeInt ((int) chunk.data.getSize());
                out << chunk.data;

                if (chunk.data.getSize() & 1)
                    out.writeByte (0);
            }
        }

        start = found[fmtIndex].offset;
        const auto room = dataAt - start;

        // The audio must not move, so the new bytes have to fill the room exactly or leave at
        // least the 8 bytes of a JUNK header.
        if (out.getDataSize() + 8 > room && out.getDataSize() != room)
            return {};

        if (out.getDataSize() < room)
        {
            out.write ("JUNK", 4);
            // The 4 subtracted are this size field itself, as the id is already counted. A 16-byte
            // float fmt chunk and a placeholder of 16 bytes occupy 24 + 24 = 48 bytes; the new fmt
            // chunk takes 26, so JUNK gets a size of 48 - 26 - 8 = 14.
            out.writeInt ((int) (room - out.getDataSize() - 4));
            out.writeRepeatedByte (0, room - out.getDataSize());
        }

        return { static_cast<const char*> (out.getData()), static_cast<const char*> (out.getData()) + out.getDataSize() };
    }

    // Owns the stream and the libsndfile handle that writes to it. libsndfile holds the address of
    // io until sf_close, so io must neither move nor be destroyed before then.
    class SndfileWriter : public AudioFileWriter
    {
    public:
        SndfileWriter (const OutputFormat& format, std::unique_ptr<juce::OutputStream> stream, const juce::String& nameToUse,
                       const Tags::Set* tags)
            : outputFormat (format),
              name (nameToUse),
              converter (outputFormat.bits, outputFormat.dither, outputFormat.numChannels)
        {
            io.stream = std::move (stream);

            SF_VIRTUAL_IO callbacks { StreamIo::getLength, StreamIo::seek, StreamIo::read, StreamIo::write, StreamIo::tell };
            SF_INFO info {};
            info.samplerate = (int) outputFormat.sampleRate;
            info.channels = outputFormat.numChannels;
            info.format = sndfileFormat (outputFormat);

            // libsndfile takes whole sample rates only: 44100.5 would be cut to 44100, and the
            // comparison rejects it instead of writing a file at the wrong speed.
            if ((double) info.samplerate != outputFormat.sampleRate || ! sf_format_check (&info))
                throw RenderError ("cannot write " + AudioFileFormats::describe (outputFormat.kind).toStdString() + " at " + juce::String (outputFormat.sampleRate, 0).toStdString() + " Hz, " + std::to_string (outputFormat.numChannels) + " channels: " + name.toStdString());

            sndfile = sf_open_virtual (&callbacks, SFM_WRITE, &info, &io);

            if (sndfile == nullptr)
                throw RenderError ("cannot write " + name.toStdString() + " as " + AudioFileFormats::describe (outputFormat.kind).toStdString() + " at " + std::to_string (info.samplerate) + " Hz: " + sf_strerror (nullptr));

            // This and the settings below have to be made before the first samples are written.
            sf_command (sndfile, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);

            // FLAC's own default level, 5 of 8.
            if (outputFormat.kind == AudioFileFormats::Kind::flac)
            {
                // libsndfile takes the level on a scale from 0 to 1, so this is 0.625.
                double level = 5.0 / 8.0;
                sf_command (sndfile, SFC_SET_COMPRESSION_LEVEL, &level, sizeof (level));
            }

            sf_command (sndfile, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
            // Has to be set before reserveWavHeader, which reads it. The lossy codecs take float
            // whatever bits says.
            isFloat = outputFormat.bits == 32 || AudioFileFormats::isLossy (outputFormat.kind);

            if (outputFormat.kind == AudioFileFormats::Kind::wav)
                reserveWavHeader (tags);
            else if (tags != nullptr && outputFormat.kind != AudioFileFormats::Kind::flac)
                setStrings (*tags);
        }

        ~SndfileWriter() override
        {
            // Runs when finish() was not reached or not called. The members are destroyed after
            // this body, so the callbacks still have their stream while libsndfile closes.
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

                // The shift is done on an unsigned value so that negative samples keep their bit
                // pattern: at 16 bits, -1 becomes 0xffff0000.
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
            // Closing makes libsndfile write its final header through the callbacks, so the head
            // copy is complete only after this. Clearing the handle keeps the destructor from
            // closing it twice.
            const auto result = sf_close (sndfile);
            sndfile = nullptr;

            if (result == 0 && reservedHeader)
            {
                size_t start = 0;
                const auto header = rewrittenHeader (io.head, wavChunks, start);

                if (! header.empty() && ! (io.stream->setPosition ((juce::int64) start) && io.stream->write (header.data(), header.size())))
                    throw RenderError ("writing " + name.toStdString() + " failed (disk full?)");
            }

            // Released before the check below, so the stream is already gone when a failed close
            // is reported.
            io.stream.reset();

            if (result != 0)
                throw RenderError ("writing " + name.toStdString() + " failed: " + sf_error_number (result));
        }

    private:
        // Room in the header for the tag chunks and a float fmt chunk (see rewrittenHeader).
        void reserveWavHeader (const Tags::Set* tags)
        {
            if (tags != nullptr)
                wavChunks = Tags::wavChunksFor (*tags);

            // Integer WAV without tags needs no change to libsndfile's header.
            if (wavChunks.empty() && ! isFloat)
                return;

            // Covers the 2 bytes by which a float fmt chunk grows and the 8 of a JUNK header, with
            // some to spare. One tag chunk with 5 bytes of data adds 8 + 5 + 1, giving 30, which
            // is rounded up to 32 below.
            size_t room = 16;

            for (const auto& chunk : wavChunks)
                room += 8 + chunk.data.getSize() + (chunk.data.getSize() & 1);

            placeholder.setSize ((room + 3) & ~(size_t) 3, true);
            SF_CHUNK_INFO chunk {};
            std::strcpy (chunk.id, placeholderId);
            chunk.id_size = 4;
            chunk.datalen = (unsigned) placeholder.getSize();
            chunk.data = placeholder.getData();
            reservedHeader = sf_set_chunk (sndfile, &chunk) == SF_ERR_NO_ERROR;
        }

        void setStrings (const Tags::Set& tags)
        {
            // A tag is passed on only if its key matches a field that has a libsndfile string
            // number; the others are left out.
            for (const auto& [key, value] : tags.resolved())
                for (const auto& field : Tags::fields())
                    if (key == field.vorbis && field.sndfileId != 0)
                        sf_set_string (sndfile, field.sndfileId, value.toRawUTF8());
        }

        // Kept from construction until finish(), which puts them in the placeholder's space.
        std::vector<Tags::Chunk> wavChunks;
        juce::MemoryBlock placeholder;
        bool reservedHeader = false;

        // Has to stay declared before converter, which is initialised from it.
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
        StreamingWavWriter (const OutputFormat& format, juce::OutputStream& streamToUse, const juce::String& nameToUse)
            : outputFormat (format),
              stream (streamToUse),
              name (nameToUse),
              converter (outputFormat.bits, outputFormat.dither, outputFormat.numChannels)
        {
            const auto bytesPerSample = outputFormat.bits / 8;
            const auto blockAlign = bytesPerSample * outputFormat.numChannels;
            const auto rate = (juce::uint32) outputFormat.sampleRate;

            // The header's byte rate is an unsigned 32-bit field, so rate times block align must
            // fit; 48000 Hz in 24-bit stereo gives 288000. Fractional rates are refused as well.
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
            // The header goes out at construction, 44 bytes for integers and 46 for float, so even
            // a render without samples produces one.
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

                    // Low byte first, whatever the machine's own byte order: at 24 bits, -2 is
                    // 0xfffffffe and goes out as fe ff ff.
                    for (size_t b = 0; b < bytesPerSample; ++b)
                        *out++ = (std::uint8_t) (word >> (8 * b));
                }
            }

            put (bytes.data(), bytes.size());
        }

        void finish() override
        {
            // The sizes in the header stay open, and the stream remains the caller's to close.
            stream.flush();
        }

    private:
        void put (const void* data, size_t size)
        {
            if (! stream.write (data, size))
                throw RenderError ("writing " + name.toStdString() + " failed");
        }

        OutputFormat outputFormat;
        // Not owned: it must outlive the writer.
        juce::OutputStream& stream;
        juce::String name;
        SampleConverter converter;
        std::vector<std::uint8_t> bytes;
    };
}

// Takes over the stream. The constructor already opens the output, so an unsupported format throws
// a RenderError here, before any write().
std::unique_ptr<AudioFileWriter> AudioFileWriter::create (const OutputFormat& outputFormat, std::unique_ptr<juce::OutputStream> stream,
                                                          const juce::String& name, const Tags::Set* tags)
{
    return std::make_unique<SndfileWriter> (outputFormat, std::move (stream), name, tags);
}

std::unique_ptr<AudioFileWriter> AudioFileWriter::createWavStream (const OutputFormat& outputFormat, juce::OutputStream& stream, const juce::String& name)
{
    return std::make_unique<StreamingWavWriter> (outputFormat, stream, name);
}
}
