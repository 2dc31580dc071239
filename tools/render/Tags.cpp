/*
 * Gathers an input's text tags into one Set under the table's keys and turns a Set into the RIFF
 * chunks of a WAV output. read() runs the parser for the file's own format first and then goes
 * through the strings libsndfile found. Known keys pass through add(), which keeps the first text
 * it gets, so the order of the calls is the order of preference. Set::resolved() lays the
 * overrides over those tags, and wavChunksFor() either returns the collected chunks or builds a
 * new INFO list from resolved() and otherInfo.
 */
#include "render/Tags.h"

#include "render/AudioFileReader.h"

#include <FLAC/metadata.h>
#include <sndfile.h>

#include <cstring>
#include <memory>

namespace halvorn
{
namespace Tags
{
    const std::vector<Field>& fields()
    {
        // Row order matters: resolved() returns tags in it, and wavChunksFor() takes the first row
        // of a key that has an INFO id, so a track number is read from IPRT or ITRK but written as
        // IPRT.
        static const std::vector<Field> table {
            { "TITLE", "INAM", SF_STR_TITLE },
            { "ARTIST", "IART", SF_STR_ARTIST },
            { "ALBUM", "IPRD", SF_STR_ALBUM },
            { "DATE", "ICRD", SF_STR_DATE },
            { "GENRE", "IGNR", SF_STR_GENRE },
            { "COMMENT", "ICMT", SF_STR_COMMENT },
            { "TRACKNUMBER", "IPRT", SF_STR_TRACKNUMBER },
            { "TRACKNUMBER", "ITRK", 0 },
            { "ISRC", "ISRC", 0 },
            { "COPYRIGHT", "ICOP", SF_STR_COPYRIGHT },
            { "ENCODER", "ISFT", SF_STR_SOFTWARE },
            { "LICENSE", nullptr, SF_STR_LICENSE },
        };
        return table;
    }

    juce::String keyNames()
    {
        juce::StringArray names;

        for (const auto& field : fields())
            names.addIfNotAlreadyThere (field.vorbis);

        return names.joinIntoString (", ");
    }

    juce::String canonicalKey (const juce::String& typed)
    {
        // The table's keys are upper case, so " title " matches TITLE once trimmed and raised.
        const auto upper = typed.trim().toUpperCase();

        for (const auto& field : fields())
            if (upper == field.vorbis)
                return field.vorbis;

        return {};
    }

    juce::String toText (const std::string& bytes)
    {
        if (juce::CharPointer_UTF8::isValidString (bytes.data(), (int) bytes.size()))
            return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());

        juce::String text;

        // Latin-1 codes equal the first 256 Unicode code points, so each byte is one character: a
        // lone 0xE9 becomes U+00E9. The unsigned cast keeps bytes from 0x80 up from turning
        // negative.
        for (const auto byte : bytes)
            text << juce::String::charToString ((juce::juce_wchar) (unsigned char) byte);

        return text;
    }

    namespace
    {
        void add (Set& set, const juce::String& key, const juce::String& text)
        {
            if (text.isEmpty())
                return;

            // The first text for a key stays; later sources only fill gaps.
            for (const auto& tag : set.tags)
                if (tag.first == key)
                    return;

            set.tags.emplace_back (key, text);
        }

        // A fixed-size field of a chunk, up to its first NUL.
        std::string field (const juce::MemoryBlock& data, size_t offset, size_t size)
        {
            // A chunk too short to hold the whole field gives an empty string, which add() then
            // ignores.
            if (data.getSize() < offset + size)
                return {};

            const auto* start = static_cast<const char*> (data.getData()) + offset;
            return std::string (start, strnlen (start, size));
        }

        void readInfo (Set& set, const juce::MemoryBlock& list)
        {
            const auto* bytes = static_cast<const unsigned char*> (list.getData());
            const auto size = list.getSize();

            // Starts after the four bytes "INFO". The condition guarantees a full 8-byte field
            // header, so the subtraction in the length check below cannot wrap.
            for (size_t at = 4; at + 8 <= size;)
            {
                const std::string id (reinterpret_cast<const char*> (bytes + at), 4);
                const auto length = (size_t) juce::ByteOrder::littleEndianInt (bytes + at + 4);

                // A field that claims more than the list still holds ends the walk; the fields
                // before it are kept.
                if (length > size - at - 8)
                    break;

                const auto text = field (list, at + 8, length);
                const Field* known = nullptr;

                for (const auto& f : fields())
                    if (f.info != nullptr && id == f.info)
                        known = &f;

                // Known text is cut at its first NUL, but an unknown field keeps its full length,
                // NULs included, so that it can be written back byte for byte.
                if (known != nullptr)
                    add (set, known->vorbis, toText (text));
                else
                    set.otherInfo.emplace_back (id, std::string (reinterpret_cast<const char*> (bytes + at + 8), length));

                // Fields start on even offsets, and the pad byte is not in the length: a 5-byte
                // text moves on by 8 + 5 + 1 = 14.
                at += 8 + length + (length & 1);
            }
        }

        // LIST and bext as the file holds them; the walk stops at the samples of a
        // data chunk whose size is left open.
        void readWavFile (Set& set, const juce::File& file)
        {
            const auto stream = file.createInputStream();

            if (stream == nullptr)
                return;

            char riff[4];

            if (stream->read (riff, 4) != 4 || (std::memcmp (riff, "RIFF", 4) != 0 && std::memcmp (riff, "RF64", 4) != 0))
                return;

            // Passes over the RIFF size and the form type, to the first chunk.
            stream->skipNextBytes (8);

            // The limit on chunks bounds the work on a file made of countless tiny ones.
            for (int chunks = 0; chunks < 1024 && ! stream->isExhausted(); ++chunks)
            {
                Chunk chunk;

                if (stream->read (chunk.id, 4) != 4)
                    break;

                // Through uint32, so that a size of 2 GiB or more does not become negative, and an
                // open size compares equal to 0xffffffff below.
                const auto length = (juce::int64) (juce::uint32) stream->readInt();
                const bool wanted = std::memcmp (chunk.id, "LIST", 4) == 0 || std::memcmp (chunk.id, "bext", 4) == 0;

                // A LIST or bext over 16 MiB is skipped like any other chunk instead of being
                // loaded.
                if (wanted && length <= (1 << 24))
                {
                    chunk.data.setSize ((size_t) length);

                    // A chunk cut short by the end of the file is dropped, but those already
                    // collected are still used.
                    if (stream->read (chunk.data.getData(), (int) length) != (int) length)
                        break;

                    stream->skipNextBytes (length & 1);
                    set.wavChunks.push_back (std::move (chunk));
                }
                else if (std::memcmp (chunk.id, "data", 4) == 0 && length == 0xffffffff)
                {
                    break;
                }
                else
                {
                    stream->skipNextBytes (length + (length & 1));
                }
            }

            // All INFO lists are read before any bext, in two loops, because add() keeps the first
            // text: INFO wins even where bext comes earlier in the file.
            for (const auto& c : set.wavChunks)
                if (std::memcmp (c.id, "LIST", 4) == 0 && c.data.getSize() >= 4 && std::memcmp (c.data.getData(), "INFO", 4) == 0)
                    readInfo (set, c.data);

            for (const auto& c : set.wavChunks)
            {
                if (std::memcmp (c.id, "bext", 4) == 0)
                {
                    // Description fills the first 256 bytes of bext; two 32-byte originator fields
                    // follow, so the date starts at 256 + 32 + 32 = 320.
                    add (set, "COMMENT", toText (field (c.data, 0, 256)));
                    add (set, "DATE", toText (field (c.data, 320, 10)));
                }
            }
        }

        void readFlacFile (Set& set, const juce::File& file)
        {
            FLAC__StreamMetadata* block = nullptr;

            if (! FLAC__metadata_get_tags (file.getFullPathName().toRawUTF8(), &block) || block == nullptr)
                return;

            // The block libFLAC allocated belongs to the caller; this frees it on every way out.
            const std::unique_ptr<FLAC__StreamMetadata, decltype (&FLAC__metadata_object_delete)> owned (block, FLAC__metadata_object_delete);
            set.flacSource = file;
            const auto& comments = block->data.vorbis_comment;

            for (FLAC__uint32 i = 0; i < comments.num_comments; ++i)
            {
                const std::string entry (reinterpret_cast<const char*> (comments.comments[i].entry), comments.comments[i].length);
                // Only the first '=' separates key from text, so "COMMENT=a=b" gives "a=b". An
                // entry without one is ignored.
                const auto equals = entry.find ('=');

                if (equals == std::string::npos)
                    continue;

                if (const auto key = canonicalKey (toText (entry.substr (0, equals))); key.isNotEmpty())
                    add (set, key, toText (entry.substr (equals + 1)));
            }
        }

        // The id must have at least four bytes. The size written leaves out the pad byte, as
        // readInfo() expects.
        void appendInfoField (juce::MemoryOutputStream& out, const std::string& id, const std::string& bytes)
        {
            out.write (id.data(), 4);
            out.writeInt ((int) bytes.size());
            out.write (bytes.data(), bytes.size());

            if (bytes.size() & 1)
                out.writeByte (0);
        }
    }

    std::vector<std::pair<juce::String, juce::String>> Set::resolved() const
    {
        std::vector<std::pair<juce::String, juce::String>> result;
        juce::StringArray done;

        for (const auto& field : fields())
        {
            const juce::String key (field.vorbis);

            // TRACKNUMBER has two rows but must come out once.
            if (done.contains (key))
                continue;

            done.add (key);
            juce::String value;

            for (const auto& tag : tags)
                if (tag.first == key)
                    value = tag.second;

            // There is no break, so the last override of a key wins. An empty one clears the
            // value, and the check below then leaves the key out.
            for (const auto& given : overrides)
                if (given.first == key)
                    value = given.second;

            if (value.isNotEmpty())
                result.emplace_back (key, value);
        }

        return result;
    }

    Set read (const AudioFileReader& reader)
    {
        Set set;

        if (! reader.isStandardInput() && (reader.majorType == "WAV" || reader.majorType == "RF64"))
            readWavFile (set, reader.getFile());
        else if (! reader.isStandardInput() && reader.format == "FLAC")
            readFlacFile (set, reader.getFile());

        // What libsndfile parsed from the header, which for a stream is all there is.
        for (const auto& tag : reader.getTags())
            for (const auto& field : fields())
                if (field.sndfileId == tag.id)
                    add (set, field.vorbis, toText (tag.text));

        return set;
    }

    std::vector<Chunk> wavChunksFor (const Set& set)
    {
        // With no overrides the chunks go back untouched. An input without collected chunks, such
        // as a FLAC file, gets a list built from its tags.
        if (set.overrides.empty() && ! set.wavChunks.empty())
            return set.wavChunks;

        juce::MemoryOutputStream info;
        info.write ("INFO", 4);

        for (const auto& [key, value] : set.resolved())
        {
            for (const auto& field : fields())
            {
                // A key whose rows have no INFO id, such as LICENSE, is not written. The break
                // keeps a track number from being written twice.
                if (key == field.vorbis && field.info != nullptr)
                {
                    // INFO text ends with a NUL.
                    auto bytes = value.toStdString();
                    // The NUL counts in the size: "Rock" is stored as 5 bytes and then padded to
                    // 6.
                    bytes.push_back ('\0');
                    appendInfoField (info, field.info, bytes);
                    break;
                }
            }
        }

        // These bytes were kept whole, with whatever NUL they had, so none is added.
        for (const auto& [id, bytes] : set.otherInfo)
            appendInfoField (info, id, bytes);

        std::vector<Chunk> chunks;

        // Four bytes are just the "INFO" mark: with no field behind it, no list is made.
        if (info.getDataSize() > 4)
        {
            Chunk list;
            std::memcpy (list.id, "LIST", 4);
            list.data = info.getMemoryBlock();
            chunks.push_back (std::move (list));
        }

        // Old INFO lists are left out, as the new one replaces them; LIST chunks of other types
        // and bext are copied.
        for (const auto& chunk : set.wavChunks)
            if (! (std::memcmp (chunk.id, "LIST", 4) == 0 && chunk.data.getSize() >= 4 && std::memcmp (chunk.data.getData(), "INFO", 4) == 0))
                chunks.push_back (chunk);

        return chunks;
    }
}
}
