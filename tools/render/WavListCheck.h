#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace halvorn
{
/** The size of the first entry of a RIFF WAVE file's LIST chunk that states a size libsndfile
    cannot survive, if the file has one.

    libsndfile reads an entry's size as a signed 32-bit count, so a size from 2^31 up is
    negative to it: for most entries it then seeks back by that much to the entry itself and
    reads it again, for ever. Such a size (a 2 GB tag) is no real file's, so halvorn-render
    refuses the file before handing it to libsndfile. Files of other kinds give nothing; so
    does a stream that ends before the entry (the start of a pipe, say).
*/
std::optional<juce::uint32> wavListEntryThatLoopsTheReader (juce::InputStream& stream);

/** The same for a file; nothing for a file that cannot be opened. */
std::optional<juce::uint32> wavListEntryThatLoopsTheReader (const juce::File& file);
}
