#pragma once

namespace halvorn
{
/** Whether the XML text of a state blob is safe to hand to JUCE's XML reader.

    JUCE's reader trusts its input: fuzzing setStateInformation found it reading past the
    end of the text on invalid UTF-8, on a character reference cut off by the end, and in
    the way it recovers from other malformed markup, and it recurses once per level of
    nesting, so a few kilobytes of nested elements overflow a host thread's stack. A state
    is a small, plain document, so rather than chase each of those paths, a text is only
    parsed when it is well-formed XML of the plain kind a state is written in:

    - valid UTF-8, by JUCE's own test, up to `length` or the first zero byte;
    - no control character but tab, line feed and carriage return, written or referenced;
    - an optional XML declaration, then one element, with comments and white space around;
    - elements with ASCII names, matching end tags, attributes in quotes, each name once;
    - text, comments and CDATA sections inside elements;
    - no references but &amp; &lt; &gt; &quot; &apos; and numeric ones to valid characters;
    - no document type declaration and no processing instruction past the declaration;
    - at most maxDepth levels of nesting and maxElements elements (a state has 2 and 9).
*/
namespace StateText
{
    inline constexpr int maxDepth = 16;
    inline constexpr int maxElements = 256;

    bool isSafeToParse (const char* text, int length);
}
}
