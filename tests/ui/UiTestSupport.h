#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Helpers shared by the headless UI tests.
namespace uitest
{
/** Runs the message loop for about `milliseconds`, or until `until` returns true. */
void pumpMessages (int milliseconds, std::function<bool()> until = {});

/** The folder the tests write their pictures into (created on first use). */
juce::File imageFolder();

/** Writes `image` as PNG into imageFolder() and returns the file. */
juce::File saveImage (const juce::Image& image, const juce::String& name);

/** An opaque ARGB image filled with `background`. */
juce::Image makeImage (int width, int height, juce::Colour background = juce::Colours::black);

/** Brightness (0...255) of the pixel's red, green and blue mean. */
float brightness (juce::Colour colour);

/** True when the two colours' channels differ by at most `tolerance`. */
bool nearlyEqual (juce::Colour a, juce::Colour b, int tolerance = 2);

/** True when both images have the same size and every pixel is the same. */
inline bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

/** Text for a colour in failure messages, e.g. "ff123456". */
std::string hex (juce::Colour colour);

/** The first child of `parent` of type T, or nullptr. */
template <typename T>
T* findChild (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
        if (auto* found = dynamic_cast<T*> (child))
            return found;

    return nullptr;
}

/** Counts a component's repaint requests: JUCE hands every repaint() of a visible
        component to its cached image before anything else. Install it with
        setCachedComponentImage, which hands it over to the component.
    */
class RepaintCounter : public juce::CachedComponentImage
{
public:
    explicit RepaintCounter (juce::Component& c)
        : component (c)
    {}

    void paint (juce::Graphics& g) override { component.paintEntireComponent (g, false); }
    bool invalidateAll() override
    {
        ++requests;
        areas.add (component.getLocalBounds());
        return true;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        ++requests;
        areas.add (area);
        return true;
    }
    void releaseResources() override {}

    int requests = 0;
    juce::RectangleList<int> areas; // everything asked for since the test last cleared it

private:
    juce::Component& component;
};
}
