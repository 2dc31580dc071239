#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace halvorn
{
/** A soft, tinted copy of a shape, painted before the caller draws the shape itself.

        Just what the plug-in uses: one outer shadow layer (colour, blur radius, offset;
        no spread), drawn for a filled path or for a stroked path.

        The shape is rendered into a single-channel image at the context's physical pixel
        scale, blurred with three box passes in each direction (approximating a Gaussian
        whose standard deviation is half the radius), and kept: later calls with the same
        shape, stroke and scale draw the cached image again, tinted by the colour.
    */
class DropShadow
{
public:
    /** One shadow layer: colour (its alpha scales the shadow), blur radius and offset,
            both in logical pixels.
        */
    DropShadow (juce::Colour colour, float radius, juce::Point<float> offset = {});

    /** Paints the blurred, filled shape of the path at the path's position plus the
            offset. Nothing is painted when the path's bounds are empty.
        */
    void render (juce::Graphics& g, const juce::Path& path);

    /** Paints the shadow of the outline obtained by stroking the path taken through
            the transform.
        */
    void render (juce::Graphics& g, const juce::Path& path,
                 const juce::PathStrokeType& strokeType,
                 const juce::AffineTransform& transform = {});

    juce::Colour getColour() const noexcept { return colour; }
    float getRadius() const noexcept { return radius; }
    juce::Point<float> getOffset() const noexcept { return offset; }

    /** How many times the blurred image has been built; for tests of the cache. */
    int getRebuildCount() const noexcept { return rebuildCount; }

    /** The scale at which the cached image was last built (physical pixels per
            logical pixel), or 0 before the first build; for tests.
        */
    float getCachedScale() const noexcept { return cachedScale; }

    /** The cached single-channel blurred image (invalid before the first build). */
    const juce::Image& getCachedImage() const noexcept { return blurred; }

private:
    static float scaleOf (juce::Graphics& g);
    void rebuild (const juce::Path& shape, float scale);
    void drawCached (juce::Graphics& g) const;

    juce::Colour colour;
    float radius;
    juce::Point<float> offset;

    // Cache key: what the image was built from.
    juce::Path cachedPath;
    std::optional<juce::PathStrokeType> cachedStroke;
    juce::AffineTransform cachedTransform;
    float cachedScale = 0.0f;
    bool cacheValid = false;

    // The blurred shape: one byte of coverage per physical pixel, its top-left corner
    // at `imageOrigin` in physical pixels of the context's coordinate space.
    juce::Image blurred;
    juce::Point<int> imageOrigin;
    float imageScale = 1.0f;
    int rebuildCount = 0;
};
}
