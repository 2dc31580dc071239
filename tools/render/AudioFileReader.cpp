/*
 * Opens audio through libsndfile, from a file or from standard input, and delivers it as one float
 * array per channel. Much of the code inspects raw header bytes itself, either to refuse input
 * that libsndfile would accept with altered values or to explain why it refused. Standard input is
 * passed on directly where possible, with bytes already taken from it put back in front, or else
 * copied to a temporary file that the reader deletes. Failures surface as RenderError, at opening
 * or from read().
 */
#include "render/AudioFileReader.h"

#include "render/ExternalText.h"
#include "render/Platform.h"
#include "render/RenderError.h"
#include "render/WavListCheck.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace halvorn
{
namespace
{
    // Chooses the path in read(): these encodings are fetched as ints and scaled there, all others
    // are fetched as floats. FLAC reports PCM subtypes as well, so it counts as integer.
    bool isIntegerEncoding (int subtype)
    {
        switch (subtype)
        {
            case SF_FORMAT_PCM_S8:
            case SF_FORMAT_PCM_U8:
            case SF_FORMAT_PCM_16:
            case SF_FORMAT_PCM_24:
            case SF_FORMAT_PCM_32:
                return true;
            default:
                return false;
        }
    }

    // Gives the stored size of a sample, so u-law and A-law count as 8 although they decode to
    // more. 0 stands for encodings without a fixed size per sample.
    int bitsOf (int subtype)
    {
        switch (subtype)
        {
            case SF_FORMAT_PCM_S8:
            case SF_FORMAT_PCM_U8:
            case SF_FORMAT_ULAW:
            case SF_FORMAT_ALAW: return 8;
            case SF_FORMAT_PCM_16: return 16;
            case SF_FORMAT_PCM_24: return 24;
            case SF_FORMAT_PCM_32:
            case SF_FORMAT_FLOAT: return 32;
            case SF_FORMAT_DOUBLE: return 64;
            default: return 0;
        }
    }

    // Empty for plain integer and floating-point samples, which need no name beside the
    // container's; an encoding not listed is just "compressed".
    juce::String encodingName (int subtype)
    {
        switch (subtype)
        {
            case SF_FORMAT_ULAW: return "u-law";
            case SF_FORMAT_ALAW: return "A-law";
            case SF_FORMAT_IMA_ADPCM: return "IMA ADPCM";
            case SF_FORMAT_MS_ADPCM: return "MS ADPCM";
            case SF_FORMAT_GSM610: return "GSM 6.10";
            case SF_FORMAT_VORBIS: return "Vorbis";
            case SF_FORMAT_OPUS: return "Opus";
            case SF_FORMAT_MPEG_LAYER_I:
            case SF_FORMAT_MPEG_LAYER_II:
            case SF_FORMAT_MPEG_LAYER_III: return "MPEG";
            default: return isIntegerEncoding (subtype) || subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE
                                ? juce::String()
                                : juce::String ("compressed");
        }
    }

    juce::String containerName (int format)
    {
        switch (format & SF_FORMAT_TYPEMASK)
        {
            case SF_FORMAT_WAV:
            case SF_FORMAT_WAVEX: return "WAV";
            case SF_FORMAT_RF64: return "RF64";
            case SF_FORMAT_W64: return "W64";
            case SF_FORMAT_AIFF: return "AIFF";
            case SF_FORMAT_FLAC: return "FLAC";
            case SF_FORMAT_MPEG: return "MP3";
            // Both codecs share the Ogg container, so only the subtype bits tell them apart.
            case SF_FORMAT_OGG: return (format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS ? "Opus" : "Ogg Vorbis";
            default: break;
        }

        SF_FORMAT_INFO info {};
        info.format = format & SF_FORMAT_TYPEMASK;

        // For containers not named above, libsndfile's own description is cut at its first space.
        if (sf_command (nullptr, SFC_GET_FORMAT_INFO, &info, sizeof (info)) == 0 && info.name != nullptr)
            return juce::String (info.name).upToFirstOccurrenceOf (" ", false, false);

        return "audio";
    }

    // The encodings of WAV files that libsndfile turns away, by their format tag, so that
    // such a file is named for what it is rather than called damaged.
    juce::String describeWavTag (int tag)
    {
        switch (tag)
        {
            case 0x0002: return "MS ADPCM";
            case 0x0011: return "IMA ADPCM";
            case 0x0031: return "GSM 6.10";
            case 0x0050: return "MPEG audio";
            case 0x0055: return "MP3";
            case 0x0092: return "Dolby AC-3";
            case 0x0161:
            case 0x0162:
            case 0x0163: return "Windows Media Audio";
            case 0x00ff:
            case 0x1610: return "AAC";
            case 0x2000: return "AC-3";
            case 0x2001: return "DTS";
            // open() recognises an unnamed encoding by the words "format tag" at the start, so
            // keep the two in step. Padding gives four digits: 0x42 becomes "format tag 0x0042".
            default: return "format tag 0x" + juce::String::toHexString (tag).paddedLeft ('0', 4);
        }
    }

    // The encoding a WAV file's fmt chunk states, when the file is one; else empty.
    juce::String statedWavEncoding (const juce::File& file)
    {
        const auto stream = file.createInputStream();

        // readInt() reads the low byte first, and littleEndianInt() packs the four letters
        // likewise, so comparing the ints compares the characters in file order.
        if (stream == nullptr || stream->readInt() != (int) juce::ByteOrder::littleEndianInt ("RIFF"))
            return {};

        stream->readInt();

        if (stream->readInt() != (int) juce::ByteOrder::littleEndianInt ("WAVE"))
            return {};

        // The limit on chunks bounds the walk through a damaged file, where zero lengths could
        // otherwise make it very long.
        for (int chunks = 0; chunks < 64 && ! stream->isExhausted(); ++chunks)
        {
            const auto id = stream->readInt();
            // Going through an unsigned type keeps a length of 2 GiB or more from turning negative
            // and moving the walk backwards.
            const auto length = (juce::int64) (juce::uint32) stream->readInt();

            if (id == (int) juce::ByteOrder::littleEndianInt ("fmt "))
            {
                if (length < 2)
                    return {};

                auto tag = (int) (juce::uint16) stream->readShort();

                // In the extensible form the real encoding is in the first two bytes of the
                // subformat, at offset 24 of the chunk: 2 bytes are read already and 22 are
                // skipped, so the chunk must hold at least 26.
                if (tag == 0xfffe && length >= 26)
                {
                    stream->skipNextBytes (22);
                    tag = (int) (juce::uint16) stream->readShort();
                }

                return describeWavTag (tag) + " WAV";
            }

            // Chunks start at even offsets, so a chunk of 5 bytes is followed by one byte of
            // padding and 6 are skipped.
            stream->skipNextBytes (length + (length & 1));
        }

        return {};
    }

    // The sample size a FLAC file's STREAMINFO states, or 0 when the file is not FLAC.
    int statedFlacBits (const juce::File& file)
    {
        const auto stream = file.createInputStream();
        // Just long enough to reach the sample size, which straddles the last two bytes. For 24
        // bits the stored value is 23, binary 10111: the top 1 is the lowest bit of header[20] and
        // 0111 the upper half of header[21].
        std::uint8_t header[22] = {};

        if (stream == nullptr || stream->read (header, sizeof (header)) != (int) sizeof (header) || std::memcmp (header, "fLaC", 4) != 0)
            return 0;

        // After the magic, the block header (4 bytes), the block and frame sizes (10): then
        // 20 bits of rate, 3 of channels and 5 of bits per sample, less one.
        return (((header[20] & 0x01) << 4) | (header[21] >> 4)) + 1;
    }

    // libsndfile caps a data chunk that the file cuts short at what is there and says so
    // only in its log, as "data : 144000 (should be 59920)" (W64: on its riff line). A
    // WAV stream saved to a file states 0xFFFFFFFF there, meaning "to the end". The log
    // quotes the file's own names and tags as they are, in whatever encoding.
    bool logSaysCutShort (SNDFILE* sndfile)
    {
        // Zero-filled, with one byte held back from libsndfile, so the text is terminated even
        // when the log fills the buffer.
        char log[16384] = {};
        sf_command (sndfile, SFC_GET_LOG_INFO, log, sizeof (log) - 1);

        for (const auto& line : juce::StringArray::fromLines (ExternalText::fromBytes (log, sizeof (log))))
        {
            const auto trimmed = line.trim();

            if (! (trimmed.startsWith ("data :") || trimmed.startsWith ("SSND :") || trimmed.startsWith ("riff :")) || ! trimmed.contains ("(should be "))
                continue;

            // The number parser stops at the first character that is not a digit, so the line
            // "data : 144000 (should be 59920)" gives 144000 here and 59920 below, and the file
            // counts as cut short.
            const auto stated = trimmed.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
            const auto actual = trimmed.fromFirstOccurrenceOf ("(should be ", false, false).getLargeIntValue();

            // All ones is how a stream's header leaves the size open, not a promise.
            if (stated > actual && stated < 0xffffffffll)
                return true;
        }

        return false;
    }

    // The sample rate an AIFF file's COMM chunk states, in the 80-bit float it is written
    // in; nothing when the file is not AIFF. libsndfile turns a rate that is not finite into
    // 67108864 Hz and one below 1 Hz into 1 Hz, so what the file says is read here.
    std::optional<double> statedAiffRate (const juce::File& file)
    {
        const auto stream = file.createInputStream();

        if (stream == nullptr || stream->readInt() != (int) juce::ByteOrder::littleEndianInt ("FORM"))
            return {};

        stream->readInt();
        const auto kind = stream->readInt();

        if (kind != (int) juce::ByteOrder::littleEndianInt ("AIFF") && kind != (int) juce::ByteOrder::littleEndianInt ("AIFC"))
            return {};

        for (int chunks = 0; chunks < 64 && ! stream->isExhausted(); ++chunks)
        {
            const auto id = stream->readInt();
            // AIFF lengths are big-endian, unlike the chunk names, which are compared byte by byte
            // in file order.
            const auto length = (juce::int64) (juce::uint32) stream->readIntBigEndian();

            if (id == (int) juce::ByteOrder::littleEndianInt ("COMM"))
            {
                // Two bytes of channel count, four of frame count and two of sample size come
                // first, so the ten bytes of the rate start at index 8.
                std::uint8_t comm[18] = {};

                if (length < 18 || stream->read (comm, sizeof (comm)) != (int) sizeof (comm))
                    return {};

                const auto exponent = ((comm[8] & 0x7f) << 8) | comm[9];
                std::uint64_t mantissa = 0;

                for (int i = 10; i < 18; ++i)
                    mantissa = (mantissa << 8) | comm[i];

                // This exponent marks infinities and NaNs. Both are returned as NaN, not as an
                // empty result, because open() skips its check when the result is empty.
                if (exponent == 0x7fff)
                    return std::numeric_limits<double>::quiet_NaN();

                // The mantissa is read as a whole number although 63 of its bits are fraction,
                // hence the extra 63. For 44100 the exponent is 16398 and the mantissa 44100 *
                // 2^48; scaling by 2^-48 gives the rate back.
                const auto magnitude = std::ldexp ((double) mantissa, exponent - 16383 - 63);
                return (comm[8] & 0x80) != 0 ? -magnitude : magnitude;
            }

            stream->skipNextBytes (length + (length & 1));
        }

        return {};
    }

#if HALVORN_RENDER_MP3
    const char* const readableFormats = "WAV, RF64, W64, AIFF, FLAC, Ogg Vorbis, Opus and MP3";
#else
    const char* const readableFormats = "WAV, RF64, W64, AIFF, FLAC, Ogg Vorbis and Opus";
#endif
}

bool AudioFileReader::isRealSampleRate (double rate)
{
    // Both ends of the range, 1 Hz and 1 MHz, are accepted. The finite test refuses the NaN that
    // statedAiffRate() returns.
    return std::isfinite (rate) && rate >= 1.0 && rate <= 1.0e6;
}

// The plain checks come first so that a directory, a missing file and a lack of permission each
// get their own message instead of a libsndfile error.
std::unique_ptr<AudioFileReader> AudioFileReader::open (const juce::File& file)
{
    const auto path = file.getFullPathName();

    if (file.isDirectory())
        throw RenderError (path.toStdString() + " is a directory, not an audio file");

    if (! file.existsAsFile())
        throw RenderError (path.toStdString() + " does not exist");

    if (! file.hasReadAccess())
        throw RenderError ("cannot open " + path.toStdString() + " for reading");

    // Has to run before libsndfile opens the file; openStandardInput() makes the same check on the
    // header it has buffered.
    if (const auto size = wavListEntryThatLoopsTheReader (file))
        throw RenderError (path.toStdString() + " is damaged: an entry of its LIST chunk states a size of " + std::to_string (*size) + " bytes");

    SF_INFO info {};
    auto* sndfile = Platform::openSoundFile (file, SFM_READ, info);

    if (sndfile == nullptr)
    {
        // With no handle, libsndfile keeps its error in global state that a later call may
        // overwrite, so both the code and the text are fetched at once.
        const auto code = sf_error (nullptr);
        const juce::String reason (sf_strerror (nullptr));
        const auto wavEncoding = statedWavEncoding (file);

        // A WAV may fail for many reasons; its encoding is blamed only if libsndfile's message is
        // about the fmt chunk.
        if (wavEncoding.isNotEmpty() && reason.contains ("fmt"))
        {
            if (! wavEncoding.startsWith ("format tag"))
                throw RenderError (path.toStdString() + ": " + wavEncoding.toStdString() + " is not supported (halvorn-render reads " + readableFormats + ")");

            // The four characters dropped are the " WAV" that statedWavEncoding() appended, so the
            // message shows just the tag.
            throw RenderError (path.toStdString() + " is damaged, or a WAV in an encoding halvorn-render cannot read (" + wavEncoding.dropLastCharacters (4).toStdString() + ": " + reason.toStdString() + ")");
        }

        if (const auto flacBits = statedFlacBits (file); flacBits > 24)
            throw RenderError (path.toStdString() + ": " + std::to_string (flacBits) + "-bit FLAC is not supported (halvorn-render reads FLAC of up to 24 bits)");

        // The macro is used as a value here, so it must be defined as 0 or 1 in every build;
        // leaving it undefined would satisfy the #if above but not compile here.
        if (! HALVORN_RENDER_MP3 && file.hasFileExtension (".mp3"))
            throw RenderError (path.toStdString() + ": this build of halvorn-render reads no MP3 (it reads " + readableFormats + ")");

        if (code == SF_ERR_UNSUPPORTED_ENCODING || reason.containsIgnoreCase ("unimplemented"))
            throw RenderError (path.toStdString() + ": an encoding halvorn-render cannot read (" + reason.toStdString() + ")");

        if (code == SF_ERR_UNRECOGNISED_FORMAT)
        {
            const auto extension = file.getFileExtension().toLowerCase();

            const juce::StringArray known { ".wav", ".aif", ".aiff", ".flac", ".w64", ".rf64", ".ogg", ".opus", ".mp3" };

            // If the extension names a readable format but the content is not recognised, the file
            // is taken to be damaged; for any other extension the format itself is called
            // unsupported.
            if (known.contains (extension))
                throw RenderError (path.toStdString() + " is not a valid " + extension.substring (1).toUpperCase().toStdString() + " file (damaged or truncated?)");

            throw RenderError (path.toStdString() + ": unsupported audio format (halvorn-render reads " + readableFormats + ")");
        }

        throw RenderError (path.toStdString() + " is damaged: " + reason.toStdString());
    }

    // The reader owns the handle from here on, so when one of the checks below throws, its
    // destructor closes the file.
    std::unique_ptr<AudioFileReader> reader (new AudioFileReader (sndfile, path, file, false, info.format, info.frames,
                                                                  info.channels, info.samplerate));

    // An empty result means that no rate could be read from a COMM chunk, and then libsndfile's
    // figure stands.
    if (const auto rate = statedAiffRate (file); rate && ! isRealSampleRate (*rate))
        throw RenderError (path.toStdString() + " states a sample rate of " + juce::String (*rate).toStdString() + " Hz, which no audio has");

    if (info.seekable && logSaysCutShort (sndfile))
        throw RenderError ("the input " + path.toStdString() + " is cut short: its header promises more samples than it holds");

    return reader;
}

namespace
{
    // libsndfile reads FLAC and Ogg only from what it can seek: from a pipe they go to a
    // file of their own first, which goes with the reader (on Windows every pipe does).
    bool needsSeeking (const char* magic, long size)
    {
        // Fewer than four bytes, or the negative count of a failed read, cannot match, so the
        // comparison never looks at bytes that were not filled in.
        return size == 4 && (std::memcmp (magic, "fLaC", 4) == 0 || std::memcmp (magic, "OggS", 4) == 0);
    }

    /*  A WAV stream's chunks up to its data chunk's header (or to the end of the stream, or
        to a megabyte, whichever comes first), read from `input` after `magic` unless
        `consumed` says that it was read already. Only what the header needs is read, so
        that the render starts as soon as the samples do.
    */
    std::vector<char> readWavStreamHeader (int input, const char (&magic)[4], bool consumed)
    {
        constexpr size_t mostRead = 1 << 20;
        std::vector<char> head;

        if (consumed)
            head.assign (magic, magic + 4);

        // Takes the total size wanted, not the number of bytes to add. It returns true only if
        // head then has exactly that size: the end of the stream, a read error or the one-megabyte
        // cap all give false and leave head holding what did arrive.
        const auto readUpTo = [&] (size_t size) {
            const auto start = head.size();
            head.resize (std::max (start, std::min (size, mostRead)));
            auto filled = start;

            // A pipe may deliver less than was asked for, so reading goes on until the size is
            // reached or a read returns 0 or less.
            for (long n = 1; n > 0 && filled < head.size(); filled += (size_t) std::max (n, 0L))
                n = Platform::readBytes (input, head.data() + filled, head.size() - filled);

            head.resize (filled);
            return filled == size;
        };

        // The twelve bytes are "RIFF", the size and "WAVE"; a shorter stream is returned as it is.
        if (! readUpTo (12))
            return head;

        // Each round adds an eight-byte chunk header, then that chunk's body. With a 16-byte fmt
        // chunk followed by data, head grows from 12 to 20, 36 and 44 bytes and stops there.
        while (readUpTo (head.size() + 8))
        {
            const auto* chunk = head.data() + head.size() - 8;
            juce::uint32 length = 0;
            // Copied out because the chunk may start at an address that is not aligned for a
            // 32-bit read.
            std::memcpy (&length, chunk + 4, 4);
            length = juce::ByteOrder::swapIfBigEndian (length);

            // The data header stays in head but its samples are left in the stream. An odd length
            // counts its padding byte too, or the next header would be read one byte off.
            if (std::memcmp (chunk, "data", 4) == 0 || ! readUpTo (head.size() + length + (length & 1)))
                break;
        }

        return head;
    }

    // `magic` is what was read from `input` already, to go first.
    juce::File spool (int input, const char* magic, long size)
    {
        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);

        for (int attempt = 0; attempt < 100; ++attempt)
        {
            const auto file = folder.getChildFile ("halvorn-render-stdin-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
            Platform::NewFileStream stream (file);

            if (! stream.openedOk())
            {
                if (stream.nameWasTaken())
                    continue;

                throw RenderError ("standard input: cannot keep it in a temporary file: " + stream.getError().toStdString());
            }

            std::vector<char> buffer (1 << 16);
            // The size is 0 when the bytes were only peeked at, since the loop below will then
            // read them again.
            auto ok = stream.write (magic, (size_t) size);

            for (long got = 1; ok && got > 0;)
            {
                got = Platform::readBytes (input, buffer.data(), buffer.size());
                // The sign is tested first, so that a failed read's negative count is never cast
                // to a huge size.
                ok = got >= 0 && stream.write (buffer.data(), (size_t) got);
            }

            if (! ok)
            {
                file.deleteFile();
                throw RenderError ("standard input: reading it into a temporary file failed: " + stream.getError().toStdString());
            }

            // The caller takes over the file and must delete it, as openStandardInput() does on
            // failure or leaves to the reader through spooled.
            return file;
        }

        throw RenderError ("standard input: no free temporary file name");
    }
}

std::unique_ptr<AudioFileReader> AudioFileReader::openStandardInput()
{
    // Must come before the first read, since text mode on Windows would translate line endings
    // inside the audio.
    Platform::setStandardStreamsBinary();
    const auto input = Platform::standardInputDescriptor();
    char magic[4] = {};
    auto got = Platform::peekStandardInput (magic, sizeof (magic));
    // Peeking leaves the bytes in the stream, but where it fails they have to be read for real.
    // From then on they exist only in magic and must be passed along, or the stream would lose its
    // first four bytes.
    const auto consumed = got < 0;

    if (consumed)
        got = Platform::readBytes (input, magic, sizeof (magic));

    if (needsSeeking (magic, got) || Platform::standardInputNeedsAFile())
    {
        // Bytes that were only peeked at are not passed on, or the file would start with them
        // twice.
        const auto file = spool (input, magic, consumed ? got : 0);

        try
        {
            auto reader = open (file);
            reader->name = "standard input";
            reader->fromStandardInput = true;
            // Hands the temporary file to the reader, whose destructor deletes it. If open()
            // throws there is no such reader, so the handler below deletes it instead.
            reader->spooled = file;
            return reader;
        }
        catch (const RenderError& error)
        {
            file.deleteFile();
            // open() names the temporary path in its messages, which would mean nothing to the
            // user.
            throw RenderError (juce::String (error.what()).replace (file.getFullPathName(), "standard input").toStdString());
        }
    }

    // While this stays false, as when the input descriptor is used unchanged, libsndfile leaves
    // the descriptor open on closing.
    bool closeIt = false;
    int stream = -1;

    // A WAV stream's header is checked as a file's is; what was read for it then goes to
    // libsndfile ahead of the rest.
    if (got == 4 && std::memcmp (magic, "RIFF", 4) == 0)
    {
        const auto head = readWavStreamHeader (input, magic, consumed);
        // The stream refers to the bytes of head without copying them, so head must not change or
        // go while it is in use.
        juce::MemoryInputStream header (head.data(), head.size(), false);

        if (const auto entrySize = wavListEntryThatLoopsTheReader (header))
            throw RenderError ("standard input is damaged: an entry of its LIST chunk states a size of " + std::to_string (*entrySize) + " bytes");

        stream = Platform::standardInputFromStart (head.data(), head.size(), closeIt);
    }
    else
    {
        // Three cases: a stream that was only peeked at is used as it stands, a failed read gives
        // -1, and bytes already taken are put back ahead of the rest.
        stream = ! consumed ? input : got < 0 ? -1
                                              : Platform::standardInputFromStart (magic, (size_t) got, closeIt);
    }
    SF_INFO info {};
    auto* sndfile = stream < 0 ? nullptr : sf_open_fd (stream, SFM_READ, &info, closeIt ? SF_TRUE : SF_FALSE);

    if (sndfile == nullptr)
        throw RenderError ("standard input: cannot read it as a WAV stream (" + std::string (sf_strerror (nullptr)) + "); FLAC and Ogg are read from a pipe too, most other formats are not: name the file instead");

    // The length of a pipe cannot be verified, so it is passed as -1, unknown, and read() then
    // takes a short block as the end.
    return std::unique_ptr<AudioFileReader> (new AudioFileReader (sndfile, "standard input", {}, true, info.format,
                                                                  info.seekable ? info.frames : -1, info.channels,
                                                                  info.samplerate));
}

// Takes ownership of the handle, which the destructor closes. A frame count that is negative, or
// 2^50 and above, becomes a length of -1, meaning unknown.
AudioFileReader::AudioFileReader (SNDFILE* handle, const juce::String& nameToUse, const juce::File& fileToUse, bool stdinStream,
                                  int sfFormat, std::int64_t frames, int channels, int rate)
    : sndfile (handle),
      name (nameToUse),
      file (fileToUse),
      fromStandardInput (stdinStream),
      readsIntegers (isIntegerEncoding (sfFormat & SF_FORMAT_SUBMASK))
{
    numChannels = channels;
    sampleRate = (double) rate;
    // libsndfile states SF_COUNT_MAX for a stream whose header leaves the length open.
    lengthInSamples = frames >= 0 && frames < (std::int64_t) 1 << 50 ? frames : -1;
    bits = bitsOf (sfFormat & SF_FORMAT_SUBMASK);
    const auto subtype = sfFormat & SF_FORMAT_SUBMASK;
    isFloat = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
    format = containerName (sfFormat);
    encoding = encodingName (subtype);
    majorType = containerName (sfFormat & SF_FORMAT_TYPEMASK);
}

AudioFileReader::~AudioFileReader()
{
    // Closed before the deletion, because Windows does not normally delete a file that is still
    // open.
    sf_close (sndfile);

    if (spooled != juce::File())
        spooled.deleteFile();
}

// Fills each channel array up to the returned count and leaves the rest as it was. A count below
// numSamples means the end of the input, and 0 that nothing was left.
int AudioFileReader::read (float* const* channels, int numSamples)
{
    // Counts single samples over all channels: 65536 stereo frames need room for 131072.
    const auto frames = (size_t) numSamples * (size_t) numChannels;
    sf_count_t got = 0;

    if (readsIntegers)
    {
        integerBuffer.resize (frames);
        // libsndfile scales every integer size to the full 32-bit range, so one factor serves all:
        // a 16-bit 16384 arrives as 1073741824 and becomes 0.5.
        got = sf_readf_int (sndfile, integerBuffer.data(), numSamples);

        // JUCE's readers convert this way (a single-precision multiply by 1 / 0x7fffffff,
        // which rounds to 2^-31), and the plug-in is tested on what they give.
        constexpr auto scale = 1.0f / static_cast<float> (0x7fffffff);

        for (sf_count_t i = 0; i < got; ++i)
            for (int c = 0; c < numChannels; ++c)
                channels[c][i] = (float) integerBuffer[(size_t) i * (size_t) numChannels + (size_t) c] * scale;
    }
    else
    {
        floatBuffer.resize (frames);
        got = sf_readf_float (sndfile, floatBuffer.data(), numSamples);

        for (sf_count_t i = 0; i < got; ++i)
            for (int c = 0; c < numChannels; ++c)
                channels[c][i] = floatBuffer[(size_t) i * (size_t) numChannels + (size_t) c];
    }

    // The error state is tested as well as the count, since a failure part way through can still
    // return some frames. The position has not been advanced yet, so the message gives the start
    // of this block.
    if (got < 0 || sf_error (sndfile) != SF_ERR_NO_ERROR)
        throw RenderError ("the input " + name.toStdString() + " is damaged or cut short: reading failed at sample " + std::to_string (position) + " (" + sf_strerror (sndfile) + ")");

    position += got;

    // A short block is normal at the end, so it is an error only if the stated length is known and
    // not reached. With 100000 frames and blocks of 65536, a second block of 34464 is fine, while
    // one of 30000 stops at 95536 and throws.
    if (got < numSamples && lengthInSamples >= 0 && position < lengthInSamples)
        throw RenderError ("the input " + name.toStdString() + " is damaged or cut short: reading failed at sample " + std::to_string (position) + " of " + std::to_string (lengthInSamples));

    return (int) got;
}

std::vector<AudioFileReader::Tag> AudioFileReader::getTags() const
{
    std::vector<Tag> tags;

    // Walks libsndfile's whole range of string ids and keeps those with text, so absent and empty
    // tags are left out. The id is stored beside the text, which is converted because a file may
    // hold it in any encoding.
    for (int id = SF_STR_FIRST; id <= SF_STR_LAST; ++id)
        if (const auto* text = sf_get_string (sndfile, id); text != nullptr && *text != 0)
            tags.push_back ({ id, ExternalText::fromBytes (text).toStdString() });

    return tags;
}
}
