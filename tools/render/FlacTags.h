#pragma once

#include "render/Tags.h"

#include <juce_core/juce_core.h>

namespace halvorn
{
/** Writes a FLAC file's Vorbis comment block, in place of the one it has, through
    libFLAC's metadata interface (libsndfile itself knows only ten of the fields). From a
    FLAC input the block is copied whole, every field and the vendor string, with --tag's
    changes; from any other input it is made from the tag table.
*/
namespace FlacTags
{
    /** Throws a RenderError naming `to` when the block cannot be written. */
    void writeVorbisComment (const Tags::Set& tags, const juce::File& to, const juce::String& nameOfTo);
}
}
