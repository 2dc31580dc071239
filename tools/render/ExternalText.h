#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace halvorn
{
// Text that comes from outside the program (libsndfile's log, a file's tags, a file name, a
// command-line argument) is bytes until checked. JUCE's UTF-8 reading trusts its input, and
// bytes that are not UTF-8 (a Latin-1 "à" in a WAV tag) make it write past the string it
// allocates, so no outside text reaches it unchecked.
namespace ExternalText
{
    // The bytes as text: valid UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing
    // above U+10FFFF) is kept as it is; anything else is read byte by byte as Windows-1252,
    // the 8-bit encoding such tags and names are in when they are not UTF-8, with the five
    // bytes it leaves undefined as U+FFFD. A zero byte ends the text.
    juce::String fromBytes (const char* bytes, size_t maxBytes);
    juce::String fromBytes (const char* nulTerminated);

    bool isValidUtf8 (const char* bytes, size_t numBytes);
}
}
