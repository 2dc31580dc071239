#include "render/WavListCheck.h"

namespace halvorn
{
std::optional<juce::uint32> wavListEntryThatLoopsTheReader (juce::InputStream& stream)
{
    const auto marker = [] (const char* name) { return (int) juce::ByteOrder::littleEndianInt (name); };

    if (stream.readInt() != marker ("RIFF"))
        return {};

    stream.readInt();

    if (stream.readInt() != marker ("WAVE"))
        return {};

    // As far as libsndfile looks for chunks: past the data chunk it stops reading the header.
    for (int chunks = 0; chunks < 256 && ! stream.isExhausted(); ++chunks)
    {
        const auto id = stream.readInt();
        const auto length = (juce::int64) (juce::uint32) stream.readInt();

        if (id == marker ("data"))
            return {};

        if (id != marker ("LIST"))
        {
            stream.skipNextBytes (length + (length & 1));
            continue;
        }

        // The list's type ("INFO", "adtl"), then entries of an id and a size each.
        const auto end = stream.getPosition() + length;
        stream.readInt();

        while (stream.getPosition() + 8 <= end && ! stream.isExhausted())
        {
            stream.readInt();
            const auto size = (juce::uint32) stream.readInt();

            if (size >= 0x80000000u)
                return size;

            stream.skipNextBytes ((juce::int64) size + (size & 1));
        }

        stream.setPosition (end + (length & 1));
    }

    return {};
}

std::optional<juce::uint32> wavListEntryThatLoopsTheReader (const juce::File& file)
{
    const auto stream = file.createInputStream();
    return stream != nullptr ? wavListEntryThatLoopsTheReader (*stream) : std::nullopt;
}
}
