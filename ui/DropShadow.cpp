/*
 * Paints blurred shapes from a cache that holds a single image. Both render overloads compare
 * their arguments and the context's scale with the stored key, call rebuild on a mismatch, store
 * the new key and then call drawCached. Colour and offset stay out of the key because drawCached
 * applies them. rebuild does not set the key, so its caller must set cachedScale before drawing.
 */
#include "ui/DropShadow.h"

#include <array>
#include <cmath>
#include <vector>

namespace halvorn
{
namespace
{
    // The largest side of a shadow image in physical pixels; a larger shape is
    // rendered at a lower scale rather than allocating without bound.
    constexpr int maxImageSide = 4096;

    /** Radii of three box filters whose succession approximates a Gaussian of the
            given standard deviation (in pixels).
        */
    std::array<int, 3> boxRadiiForGaussian (float sigma)
    {
        constexpr int n = 3;
        const auto variance = (double) sigma * (double) sigma;
        // Three equal boxes of this width would match the variance, as a box of width w has
        // variance (w * w - 1) / 12. Sigma 5 gives sqrt (101), about 10.05.
        const auto ideal = std::sqrt (12.0 * variance / n + 1.0);
        auto lower = (int) std::floor (ideal);

        // An odd width keeps the box centred on its sample, so the blur does not shift; 10 becomes
        // 9.
        if (lower % 2 == 0)
            --lower;

        lower = juce::jmax (1, lower);
        const auto upper = lower + 2;
        // How many boxes take the smaller width to bring the summed variance close to the target.
        // Sigma 5 gives -60 / -40 = 1.5, rounded to 2: widths 9, 9, 11 and radii 4, 4, 5.
        const auto m = (int) std::lround ((12.0 * variance - n * lower * lower - 4.0 * n * lower - 3.0 * n) / (-4.0 * lower - 4.0));

        std::array<int, 3> radii {};

        for (int i = 0; i < n; ++i)
            radii[(size_t) i] = ((i < m ? lower : upper) - 1) / 2;

        return radii;
    }

    /** One box pass along `count` samples spaced `stride` apart; samples outside
            count as zero. `scratch` holds at least `count` floats.
        */
    void boxPass (float* data, int count, int stride, int boxRadius, float* scratch)
    {
        if (boxRadius <= 0)
            return;

        // The pass writes in place but later subtracts samples it has already overwritten, so it
        // reads from a copy.
        for (int i = 0; i < count; ++i)
            scratch[i] = data[i * stride];

        const auto norm = 1.0f / (float) (2 * boxRadius + 1);
        double sum = 0.0;

        // Primes the window of position -1; each step below then adds one sample and drops one.
        // With boxRadius 1, samples 3, 6, 9 become 3, 6, 5: norm stays 1/3, so the edges fade.
        for (int i = 0; i < juce::jmin (boxRadius, count); ++i)
            sum += scratch[i];

        for (int i = 0; i < count; ++i)
        {
            const auto incoming = i + boxRadius;
            const auto outgoing = i - boxRadius - 1;

            if (incoming < count)
                sum += scratch[incoming];

            if (outgoing >= 0)
                sum -= scratch[outgoing];

            data[i * stride] = (float) sum * norm;
        }
    }
}

DropShadow::DropShadow (juce::Colour colourIn, float radiusIn, juce::Point<float> offsetIn)
    : colour (colourIn),
      radius (juce::jmax (0.0f, radiusIn)),
      offset (offsetIn)
{
}

float DropShadow::scaleOf (juce::Graphics& g)
{
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    return (std::isfinite (scale) && scale > 0.0f) ? scale : 1.0f;
}

void DropShadow::render (juce::Graphics& g, const juce::Path& path)
{
    if (path.getBounds().isEmpty())
        return;

    const auto scale = scaleOf (g);

    if (! cacheValid || cachedStroke.has_value() || cachedScale != scale || ! (cachedPath == path))
    {
        rebuild (path, scale);
        cachedPath = path;
        // No stroke marks the image as a filled shape, so the stroked overload rebuilds even for
        // the same path.
        cachedStroke.reset();
        cachedTransform = {};
        cachedScale = scale;
        cacheValid = true;
    }

    drawCached (g);
}

void DropShadow::render (juce::Graphics& g, const juce::Path& path,
                         const juce::PathStrokeType& strokeType,
                         const juce::AffineTransform& transform)
{
    // Does not test the bounds as the filled overload does: a horizontal line has no height but
    // gains an outline once stroked.
    if (path.isEmpty())
        return;

    const auto scale = scaleOf (g);

    if (! cacheValid || ! cachedStroke.has_value() || ! (*cachedStroke == strokeType) || cachedTransform != transform || cachedScale != scale || ! (cachedPath == path))
    {
        juce::Path outline;
        strokeType.createStrokedPath (outline, path, transform, scale);

        if (outline.getBounds().isEmpty())
            return;

        rebuild (outline, scale);
        cachedPath = path;
        cachedStroke = strokeType;
        cachedTransform = transform;
        cachedScale = scale;
        cacheValid = true;
    }

    drawCached (g);
}

void DropShadow::rebuild (const juce::Path& shape, float scale)
{
    ++rebuildCount;

    const auto bounds = shape.getBounds();

    // Keep the image within bounds for very large shapes.
    auto renderScale = scale;
    const auto largestSide = juce::jmax (bounds.getWidth(), bounds.getHeight()) + 6.0f * radius;

    // A shape 8000 wide with radius 32 at scale 1 counts as 8192 and renders at 0.5. Sigma shrinks
    // with it, to 8, which keeps the blur's logical size.
    if (largestSide * renderScale > (float) maxImageSide)
        renderScale = (float) maxImageSide / largestSide;

    const auto sigma = 0.5f * radius * renderScale;
    const auto radii = boxRadiiForGaussian (sigma);
    // Three passes carry coverage outwards by the sum of their radii, so a smaller margin would
    // cut the blur off. Radii 4, 4, 5 give 14.
    const auto padding = (sigma > 0.0f ? radii[0] + radii[1] + radii[2] : 0) + 1;

    const auto left = (int) std::floor (bounds.getX() * renderScale) - padding;
    const auto top = (int) std::floor (bounds.getY() * renderScale) - padding;
    const auto right = (int) std::ceil (bounds.getRight() * renderScale) + padding;
    const auto bottom = (int) std::ceil (bounds.getBottom() * renderScale) + padding;
    const auto width = juce::jmax (1, right - left);
    const auto height = juce::jmax (1, bottom - top);

    blurred = juce::Image (juce::Image::SingleChannel, width, height, true);
    imageOrigin = { left, top };

    // Scale of the drawn image relative to the context's physical pixels (1 unless
    // the shape was too large).
    imageScale = renderScale / scale;

    {
        juce::Graphics ig (blurred);
        ig.setColour (juce::Colours::white);
        ig.fillPath (shape, juce::AffineTransform::scale (renderScale)
                                .translated ((float) -left, (float) -top));
    }

    if (sigma <= 0.0f)
        return;

    std::vector<float> values ((size_t) width * (size_t) height);
    std::vector<float> scratch ((size_t) juce::jmax (width, height));

    {
        const juce::Image::BitmapData data (blurred, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < height; ++y)
        {
            const auto* line = data.getLinePointer (y);

            for (int x = 0; x < width; ++x)
                values[(size_t) (y * width + x)] = (float) line[x * data.pixelStride];
        }
    }

    for (const auto boxRadius : radii)
        for (int y = 0; y < height; ++y)
            boxPass (values.data() + (size_t) (y * width), width, 1, boxRadius, scratch.data());

    for (const auto boxRadius : radii)
        for (int x = 0; x < width; ++x)
            boxPass (values.data() + x, height, width, boxRadius, scratch.data());

    const juce::Image::BitmapData data (blurred, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < height; ++y)
    {
        auto* line = data.getLinePointer (y);

        for (int x = 0; x < width; ++x)
        {
            const auto v = values[(size_t) (y * width + x)];
            line[x * data.pixelStride] = (juce::uint8) juce::jlimit (0, 255, (int) std::lround (v));
        }
    }
}

void DropShadow::drawCached (juce::Graphics& g) const
{
    if (! blurred.isValid())
        return;

    const juce::Graphics::ScopedSaveState saved (g);
    const auto physicalScale = cachedScale * imageScale;

    g.setColour (colour);
    // The order matters: pixel origin first, then scaling to logical units, then the logical
    // offset. Origin -14 at physical scale 2 with offset 3 lands at -4. The final true fills the
    // image's alpha with the current colour.
    g.drawImageTransformed (blurred,
                            juce::AffineTransform::translation ((float) imageOrigin.x, (float) imageOrigin.y)
                                .scaled (1.0f / physicalScale)
                                .translated (offset),
                            true);
}
}
