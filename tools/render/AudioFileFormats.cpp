/*
 * Keeps the mapping between file extensions, format kinds and display names in one table, which
 * the lookups in both directions and the list in the error message all read. A new format needs an
 * entry there, and an answer in canHoldFloat() and isLossy(), which test the kinds directly.
 */
#include "render/AudioFileFormats.h"

#include "render/RenderError.h"

namespace halvorn
{
namespace AudioFileFormats
{
    namespace
    {
        struct Entry
        {
            Kind kind;
            const char* extension;
            const char* name;
        };

        // Order matters: lookups by kind take the first match, so extension (Kind::aiff) gives
        // ".aif", while both spellings are accepted as input.
        constexpr Entry entries[] = {
            { Kind::wav, ".wav", "WAV" },
            { Kind::w64, ".w64", "W64" },
            { Kind::aiff, ".aif", "AIFF" },
            { Kind::aiff, ".aiff", "AIFF" },
            { Kind::flac, ".flac", "FLAC" },
            { Kind::ogg, ".ogg", "Ogg Vorbis" },
            { Kind::opus, ".opus", "Opus" },
        };
    }

    bool kindForExtension (const juce::String& text, Kind& kind)
    {
        // The dot is optional and case is ignored: "FLAC" and ".flac" both become ".flac". On a
        // false return the caller's kind is left as it was.
        const auto wanted = (text.startsWithChar ('.') ? text : "." + text).toLowerCase();

        for (const auto& entry : entries)
        {
            if (wanted == entry.extension)
            {
                kind = entry.kind;
                return true;
            }
        }

        return false;
    }

    Kind kindForWriting (const juce::File& file)
    {
        const auto ext = file.getFileExtension();
        // Left uninitialised, so it may be read only after kindForExtension() has returned true.
        Kind kind;

        if (ext.isNotEmpty() && kindForExtension (ext, kind))
            return kind;

        throw usageError (file.getFullPathName().toStdString() + ": cannot write " + (ext.isEmpty() ? std::string ("a file without an extension") : "\"" + ext.toLowerCase().toStdString() + "\" files") + " (OUT must end in " + writableExtensions().toStdString() + ")");
    }

    juce::String extension (Kind kind)
    {
        for (const auto& entry : entries)
            if (entry.kind == kind)
                return entry.extension;

        return {};
    }

    juce::String describe (Kind kind)
    {
        for (const auto& entry : entries)
            if (entry.kind == kind)
                return entry.name;

        return {};
    }

    juce::String writableExtensions()
    {
        juce::StringArray names;

        for (const auto& entry : entries)
            names.add (entry.extension);

        // Joins all names but the last with commas, giving ".wav, .w64, .aif, .aiff, .flac, .ogg
        // or .opus".
        return names.joinIntoString (", ", 0, names.size() - 1) + " or " + names[names.size() - 1];
    }

    bool canHoldFloat (Kind kind) noexcept
    {
        return kind == Kind::wav || kind == Kind::w64 || kind == Kind::aiff;
    }

    bool isLossy (Kind kind) noexcept
    {
        return kind == Kind::ogg || kind == Kind::opus;
    }
}
}
