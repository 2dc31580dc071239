/*
 * Decides whether a state's XML text may go to JUCE's parser, by walking it once and building
 * nothing. The entry point cuts the text at its first zero byte, checks its encoding and control
 * characters, then hands a Scanner to readDocument. That function tracks the open elements and
 * passes the same cursor to the readers for names, attributes, text and references. Each reader
 * consumes what it accepts; a false from one of them ends the whole check, so no reader restores
 * the position. Depth, element count and attributes per element are all bounded.
 */
#include "plugin/StateText.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstring>

namespace halvorn
{
namespace
{
    // A cursor over the text that never moves past its end.
    class Scanner
    {
    public:
        Scanner (const char* textToScan, int length)
            : text (textToScan),
              end (length)
        {}

        bool atEnd() const noexcept { return position >= end; }
        // Past the end this gives '\0', which cannot be mistaken for content because the text was
        // cut at its first zero byte. Loops that test peek() therefore stop at the end without a
        // separate check.
        char peek (int ahead = 0) const noexcept { return position + ahead < end ? text[position + ahead] : '\0'; }
        int getPosition() const noexcept { return position; }
        const char* at (int index) const noexcept { return text + index; }
        void advance (int count = 1) noexcept { position = juce::jmin (end, position + count); }

        bool startsWith (const char* literal) const noexcept
        {
            // The length test comes first, so the comparison never reads beyond the end.
            const auto size = (int) std::strlen (literal);
            return position + size <= end && std::memcmp (text + position, literal, (size_t) size) == 0;
        }

        // Moves past the next `literal`; false, at the end, when there is none.
        bool skipPast (const char* literal) noexcept
        {
            for (; ! atEnd(); advance())
            {
                if (startsWith (literal))
                {
                    advance ((int) std::strlen (literal));
                    return true;
                }
            }

            return false;
        }

        void skipWhiteSpace() noexcept
        {
            while (peek() == ' ' || peek() == '\t' || peek() == '\r' || peek() == '\n')
                advance();
        }

    private:
        const char* text;
        int end;
        int position = 0;
    };

    // The control characters XML does not allow: all but tab, line feed and carriage return.
    bool isControlCharacter (long long code) noexcept
    {
        // Takes a wide integer because it judges both raw bytes and the decoded numbers of
        // character references.
        return code >= 0 && code < 0x20 && code != '\t' && code != '\n' && code != '\r';
    }

    // ASCII letters only: an element or attribute name with any other letter is refused, though
    // such letters may stand in text and attribute values.
    bool isNameStart (char c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    }

    bool isNameCharacter (char c) noexcept
    {
        return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
    }

    // A name as a place in the scanner's text, not a copy, so it has meaning only together with
    // that scanner.
    struct Name
    {
        int start = 0;
        int length = 0;
    };

    bool readName (Scanner& scanner, Name& name) noexcept
    {
        if (! isNameStart (scanner.peek()))
            return false;

        name.start = scanner.getPosition();

        while (isNameCharacter (scanner.peek()))
            scanner.advance();

        name.length = scanner.getPosition() - name.start;
        return true;
    }

    bool sameName (const Scanner& scanner, Name a, Name b) noexcept
    {
        // Lengths are compared first, so "ab" and "abc" differ and the byte comparison stays
        // inside both names.
        return a.length == b.length && std::memcmp (scanner.at (a.start), scanner.at (b.start), (size_t) a.length) == 0;
    }

    // One reference, from its '&' to its ';'.
    bool readReference (Scanner& scanner) noexcept
    {
        scanner.advance();

        // Only XML's five predefined entities pass; any other named one fails at the '#' test
        // below.
        for (const auto* entity : { "amp;", "lt;", "gt;", "quot;", "apos;" })
        {
            if (scanner.startsWith (entity))
            {
                scanner.advance ((int) std::strlen (entity));
                return true;
            }
        }

        if (scanner.peek() != '#')
            return false;

        scanner.advance();
        const auto hex = scanner.peek() == 'x';

        if (hex)
            scanner.advance();

        long long code = 0;
        int digits = 0;

        for (;; scanner.advance())
        {
            const auto c = scanner.peek();
            const auto value = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) c)
                                   : (c >= '0' && c <= '9' ? c - '0' : -1);

            // The eighth digit stops the loop before it is added, so code stays at or below
            // 0xfffffff and cannot overflow. Leading zeros count as digits too.
            if (value < 0 || ++digits > 7)
                break;

            // For "&#x41;" this gives 4, then 4 * 16 + 1 = 65.
            code = code * (hex ? 16 : 10) + value;
        }

        // Refuses an empty number, a missing ';', a code past the last Unicode character and the
        // surrogate range, which stands for no character by itself. "&#0;" fails as a control
        // character.
        if (digits == 0 || digits > 7 || scanner.peek() != ';' || isControlCharacter (code) || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;

        scanner.advance();
        return true;
    }

    // Character data up to the next '<' (or, inside an attribute, the closing quote).
    bool readText (Scanner& scanner, char quote) noexcept
    {
        while (! scanner.atEnd())
        {
            const auto c = scanner.peek();

            // Stops on the delimiter without consuming it; the caller does that. A quote of '\0'
            // means element text, where quote marks are ordinary characters.
            if (c == quote || (quote == '\0' && c == '<'))
                return true;

            if (c == '<')
                return false;

            if (c == '&')
            {
                if (! readReference (scanner))
                    return false;
            }
            else
            {
                scanner.advance();
            }
        }

        // Element text may run to the end here, but readDocument still refuses it because an
        // element is left open. An attribute value without its closing quote fails at once.
        return quote == '\0';
    }

    // From just after "<name" to just after '>' or "/>"; tells which it was.
    bool readAttributes (Scanner& scanner, bool& selfClosing) noexcept
    {
        // Names already used in this tag, kept to find repeats; a 33rd attribute is refused before
        // it could be written past the array.
        std::array<Name, 32> seen;
        int numSeen = 0;

        for (;;)
        {
            // Noted before the space is skipped, because each attribute must have white space in
            // front of it: a="1"b="2" is refused.
            const auto hadSpace = scanner.peek() == ' ' || scanner.peek() == '\t' || scanner.peek() == '\r' || scanner.peek() == '\n';
            scanner.skipWhiteSpace();

            if (scanner.startsWith ("/>") || scanner.peek() == '>')
            {
                selfClosing = scanner.peek() == '/';
                scanner.advance (selfClosing ? 2 : 1);
                return true;
            }

            Name name;

            if (! hadSpace || ! readName (scanner, name) || numSeen == (int) seen.size())
                return false;

            // A repeated attribute is refused, since the value read and the value saved again
            // could then differ.
            for (int i = 0; i < numSeen; ++i)
                if (sameName (scanner, seen[(size_t) i], name))
                    return false;

            seen[(size_t) numSeen++] = name;

            scanner.skipWhiteSpace();

            if (scanner.peek() != '=')
                return false;

            scanner.advance();
            scanner.skipWhiteSpace();
            const auto quote = scanner.peek();

            if (quote != '"' && quote != '\'')
                return false;

            scanner.advance();

            if (! readText (scanner, quote) || scanner.peek() != quote)
                return false;

            scanner.advance();
        }
    }

    // Comments and white space, between elements or around the root.
    bool skipMisc (Scanner& scanner) noexcept
    {
        for (;;)
        {
            scanner.skipWhiteSpace();

            if (! scanner.startsWith ("<!--"))
                return true;

            // Steps over the opening first, so that the dashes of "<!-->" are not also taken for
            // the comment's end.
            scanner.advance (4);

            if (! scanner.skipPast ("-->"))
                return false;
        }
    }

    bool readDocument (Scanner& scanner) noexcept
    {
        if (scanner.startsWith ("<?xml") && ! scanner.skipPast ("?>"))
            return false;

        if (! skipMisc (scanner) || scanner.peek() != '<')
            return false;

        // The names of the elements still open, innermost at depth - 1.
        std::array<Name, StateText::maxDepth> open;
        int depth = 0, elements = 0;

        do
        {
            if (scanner.startsWith ("<!--"))
            {
                scanner.advance (4);

                if (! scanner.skipPast ("-->"))
                    return false;
            }
            else if (scanner.startsWith ("<![CDATA["))
            {
                // Character data sections are allowed only inside an element, and their content is
                // skipped without looking for tags or references.
                if (depth == 0 || ! scanner.skipPast ("]]>"))
                    return false;
            }
            else if (scanner.startsWith ("</"))
            {
                scanner.advance (2);
                Name name;

                // A closing tag must name the innermost open element: in "<a><b></a>" the name a
                // meets b and the text is refused.
                if (depth == 0 || ! readName (scanner, name) || ! sameName (scanner, name, open[(size_t) depth - 1]))
                    return false;

                scanner.skipWhiteSpace();

                if (scanner.peek() != '>')
                    return false;

                scanner.advance();
                --depth;
            }
            else if (scanner.peek() == '<')
            {
                scanner.advance();
                Name name;
                bool selfClosing = false;

                // A DOCTYPE or a processing instruction fails here, because '!' and '?' cannot
                // start a name.
                if (! readName (scanner, name) || ++elements > StateText::maxElements || ! readAttributes (scanner, selfClosing))
                    return false;

                if (! selfClosing)
                {
                    // Tested before the write, so open never overflows. A self-closing element
                    // takes no slot and may sit inside the deepest open one.
                    if (depth == StateText::maxDepth)
                        return false;

                    open[(size_t) depth++] = name;
                }
            }
            else if (depth == 0 || ! readText (scanner, '\0'))
            {
                return false;
            }

            // The root is complete: only comments and white space may follow it.
            if (depth == 0)
                return skipMisc (scanner) && scanner.atEnd();
        } while (! scanner.atEnd());

        // The text ran out while an element was still open.
        return false;
    }
}

bool StateText::isSafeToParse (const char* text, int length)
{
    // Empty text is refused here, though StateReader lets a blob with no text through without
    // asking.
    if (text == nullptr || length <= 0)
        return false;

    // The reader's text ends at the first zero byte, as a string does.
    if (const auto* zero = static_cast<const char*> (std::memchr (text, 0, (size_t) length)))
        length = (int) (zero - text);

    if (! juce::CharPointer_UTF8::isValidString (text, length))
        return false;

    // The cast keeps the bytes of multi-byte UTF-8 characters positive, at 0x80 or above, so they
    // pass.
    for (int i = 0; i < length; ++i)
        if (isControlCharacter ((unsigned char) text[i]))
            return false;

    Scanner scanner (text, length);
    // If the first byte was zero, length is now 0 and this fails for want of a '<'.
    return readDocument (scanner);
}
}
