#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace halvorn
{
class AudioFileReader;

/** The tags an output takes over from its input, across formats, by one table:

    | Vorbis comment | RIFF INFO      | bext            | libsndfile          |
    |----------------|----------------|-----------------|---------------------|
    | TITLE          | INAM           |                 | SF_STR_TITLE        |
    | ARTIST         | IART           |                 | SF_STR_ARTIST       |
    | ALBUM          | IPRD           |                 | SF_STR_ALBUM        |
    | DATE           | ICRD           | OriginationDate | SF_STR_DATE         |
    | GENRE          | IGNR           |                 | SF_STR_GENRE        |
    | COMMENT        | ICMT           | Description     | SF_STR_COMMENT      |
    | TRACKNUMBER    | IPRT (or ITRK) |                 | SF_STR_TRACKNUMBER  |
    | ISRC           | ISRC           |                 |                     |
    | COPYRIGHT      | ICOP           |                 | SF_STR_COPYRIGHT    |
    | ENCODER        | ISFT           |                 | SF_STR_SOFTWARE     |
    | LICENSE        |                |                 | SF_STR_LICENSE      |

    bext gives a field only where INFO has none. A WAV read from a file keeps its LIST and
    bext chunks as they are, for a WAV output; everything else goes through the table.
*/
namespace Tags
{
    struct Field
    {
        const char* vorbis;
        const char* info; // or nullptr
        int sndfileId;    // SF_STR_*, or 0
    };

    /** The table above; the first entry of a key is the one written. */
    const std::vector<Field>& fields();

    /** "TITLE, ARTIST, ...", for messages. */
    juce::String keyNames();

    /** A key of the table, upper case, for a key as typed (any case); empty when unknown. */
    juce::String canonicalKey (const juce::String& typed);

    /** Bytes from a file's tag as text: UTF-8 when they are, else Latin-1. */
    juce::String toText (const std::string& bytes);

    struct Chunk
    {
        char id[5] = {};
        juce::MemoryBlock data;
    };

    struct Set
    {
        std::vector<std::pair<juce::String, juce::String>> tags; // key of the table, text

        // A WAV file's own chunks, to be copied as they are into a WAV output.
        std::vector<Chunk> wavChunks;
        // INFO fields the table does not know, kept when the INFO list is made anew.
        std::vector<std::pair<std::string, std::string>> otherInfo;

        // A FLAC file's whole Vorbis comment block is copied into a FLAC output.
        juce::File flacSource;

        // What --tag set: a value for the key, or an empty one to remove it.
        std::vector<std::pair<juce::String, juce::String>> overrides;

        /** The tags after the overrides, in the table's order. */
        std::vector<std::pair<juce::String, juce::String>> resolved() const;
    };

    /** Reads what `reader`'s input holds: a file's chunks or Vorbis comments, or what
        libsndfile parsed from a stream's header (a pipe is never asked for chunks).
    */
    Set read (const AudioFileReader& reader);

    /** The chunks a WAV output gets: the input's own when nothing was overridden, else
        a LIST/INFO made from the set (with the INFO fields the table does not know) and
        the input's other chunks.
    */
    std::vector<Chunk> wavChunksFor (const Set& set);
}
}
