/*
 * Turns bytes of unknown encoding into a juce::String, checking them before JUCE decodes anything.
 * The sized fromBytes finds where the text ends, runs isValidUtf8 over just that stretch, then
 * either passes it on as UTF-8 or maps it byte by byte. The overload without a size measures its
 * input and takes the same path.
 */
#include "render/ExternalText.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace halvorn
{
namespace ExternalText
{
    namespace
    {
        // Windows-1252's 0x80-0x9F; the rest of its upper half is Latin-1's.
        constexpr juce::juce_wchar windows1252High[32] = {
            0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
            0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178
        };

        // A fixed-size field may be full and have no zero byte; the search stops at maxBytes and
        // that becomes the length.
        size_t lengthOf (const char* bytes, size_t maxBytes)
        {
            const auto* end = static_cast<const char*> (std::memchr (bytes, 0, maxBytes));
            return end != nullptr ? (size_t) (end - bytes) : maxBytes;
        }
    }

    bool isValidUtf8 (const char* text, size_t numBytes)
    {
        const auto* bytes = reinterpret_cast<const std::uint8_t*> (text);

        for (size_t i = 0; i < numBytes;)
        {
            const auto lead = bytes[i];

            if (lead < 0x80)
            {
                ++i;
                continue;
            }

            // The allowed range of the second byte depends on the first (RFC 3629's table),
            // which rules out overlong forms, surrogates and code points above U+10FFFF.
            size_t extra = 0;
            std::uint8_t low = 0x80, high = 0xBF;

            if (lead >= 0xC2 && lead <= 0xDF)
                extra = 1;
            else if (lead >= 0xE0 && lead <= 0xEF)
            {
                extra = 2;
                low = lead == 0xE0 ? 0xA0 : 0x80;
                // ED A0 80 would be the surrogate U+D800; capping the second byte at 9F refuses
                // it.
                high = lead == 0xED ? 0x9F : 0xBF;
            }
            else if (lead >= 0xF0 && lead <= 0xF4)
            {
                extra = 3;
                low = lead == 0xF0 ? 0x90 : 0x80;
                high = lead == 0xF4 ? 0x8F : 0xBF;
            }
            else
                return false;

            // Refuses a sequence cut off by the end before its bytes are read: E2 82 at the end
            // has 2 bytes left but needs 3.
            if (numBytes - i <= extra)
                return false;

            if (bytes[i + 1] < low || bytes[i + 1] > high)
                return false;

            for (size_t k = 2; k <= extra; ++k)
                if ((bytes[i + k] & 0xC0) != 0x80)
                    return false;

            i += extra + 1;
        }

        return true;
    }

    juce::String fromBytes (const char* bytes, size_t maxBytes)
    {
        if (bytes == nullptr)
            return {};

        const auto length = lengthOf (bytes, maxBytes);

        // The choice is made for the whole text: one invalid byte makes all of it Windows-1252, so
        // a C3 A9 elsewhere in it becomes two characters.
        if (isValidUtf8 (bytes, length))
            return juce::String (juce::CharPointer_UTF8 (bytes), juce::CharPointer_UTF8 (bytes + length));

        std::vector<juce::juce_wchar> characters;
        characters.reserve (length + 1);

        for (size_t i = 0; i < length; ++i)
        {
            const auto byte = (std::uint8_t) bytes[i];
            characters.push_back (byte >= 0x80 && byte < 0xA0 ? windows1252High[byte - 0x80] : (juce::juce_wchar) byte);
        }

        // The UTF-32 pointer carries no length, so the String reads up to this zero; the reserve
        // above leaves room for it.
        characters.push_back (0);
        return juce::String (juce::CharPointer_UTF32 (characters.data()));
    }

    juce::String fromBytes (const char* nulTerminated)
    {
        return nulTerminated != nullptr ? fromBytes (nulTerminated, std::strlen (nulTerminated)) : juce::String();
    }
}
}
