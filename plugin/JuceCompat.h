#pragma once

// The few JUCE 8 names the plug-in uses that JUCE 7 does not have. Everything else is
// written against the API both versions share.

#include <juce_graphics/juce_graphics.h>

#if JUCE_MAJOR_VERSION < 8
namespace juce
{
// JUCE 8 builds fonts from FontOptions; on JUCE 7 the same call sites get a Font
// straight away. Only what the plug-in uses is provided: a height and, optionally,
// a typeface name.
class FontOptions
{
public:
    FontOptions() = default;
    explicit FontOptions (float heightIn)
        : height (heightIn)
    {}
    FontOptions (const String& nameIn, float heightIn, int styleFlagsIn)
        : name (nameIn),
          height (heightIn),
          styleFlags (styleFlagsIn)
    {}

    FontOptions withHeight (float h) const
    {
        auto copy = *this;
        copy.height = h;
        return copy;
    }
    FontOptions withName (const String& n) const
    {
        auto copy = *this;
        copy.name = n;
        return copy;
    }

    float getHeight() const { return height; }
    const String& getName() const { return name; }

    operator Font() const
    {
        return name.isEmpty() ? Font (height, styleFlags) : Font (name, height, styleFlags);
    }

private:
    String name;
    float height = 14.0f;
    int styleFlags = Font::plain;
};
}
#endif
