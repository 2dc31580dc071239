#pragma once

#include <juce_core/juce_core.h>

namespace halvorn
{
/** The formats the tool writes, chosen by OUT's extension (or --format in a batch). */
namespace AudioFileFormats
{
    enum class Kind
    {
        wav,
        w64,
        aiff,
        flac,
        ogg,
        opus
    };

    /** The format a file's extension names; throws a usage error for any other. */
    Kind kindForWriting (const juce::File& file);

    /** The format an extension ("wav", ".FLAC") names, if any. */
    bool kindForExtension (const juce::String& extension, Kind& kind);

    juce::String extension (Kind kind); // ".wav"
    juce::String describe (Kind kind);  // "WAV"
    juce::String writableExtensions();  // ".wav, .w64, ..."

    bool canHoldFloat (Kind kind) noexcept;
    bool isLossy (Kind kind) noexcept;
}
}
