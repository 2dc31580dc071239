#pragma once

#include <juce_core/juce_core.h>

namespace halvorn
{
/** Copies a FLAC file's Vorbis comment block whole, every field (ISRC included) and the
    vendor string, into another FLAC file, in place of the one it has, through libFLAC's
    metadata interface. libsndfile itself only knows ten of the fields.
*/
namespace FlacTags
{
    /** Throws a RenderError naming `to` when the block cannot be written. */
    void copyVorbisComment (const juce::File& from, const juce::File& to, const juce::String& nameOfTo);
}
}
