#include "UiTestSupport.h"

#include "ui/DropShadow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

using halvorn::DropShadow;

namespace
{
// Alpha of the shadow painted into a transparent ARGB image.
int alphaAt (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getAlpha();
}

juce::Path squareAt (float x, float y, float side)
{
    juce::Path path;
    path.addRectangle (x, y, side, side);
    return path;
}

/** Distance in pixels from x = edge to the right beyond which the alpha on row y
        stays below `threshold`.
    */
int extentRightOf (const juce::Image& image, int edge, int y, int threshold)
{
    int last = edge;

    for (int x = edge; x < image.getWidth(); ++x)
        if (alphaAt (image, x, y) >= threshold)
            last = x;

    return last - edge;
}

juce::Image shadowOfSquare (float radius, float scale = 1.0f, juce::Colour colour = juce::Colours::white)
{
    const auto size = (int) std::lround (200.0f * scale);
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));

    DropShadow shadow (colour, radius, {});
    shadow.render (g, squareAt (80.0f, 80.0f, 40.0f));
    return image;
}
}

TEST (DropShadow, KeepsItsLayer)
{
    DropShadow shadow (juce::Colour (0x8030c1ff), 10.0f, { 2.0f, -3.0f });
    EXPECT_EQ (shadow.getColour(), juce::Colour (0x8030c1ff));
    EXPECT_FLOAT_EQ (shadow.getRadius(), 10.0f);
    EXPECT_EQ (shadow.getOffset(), juce::Point<float> (2.0f, -3.0f));
    EXPECT_EQ (shadow.getRebuildCount(), 0);
}

TEST (DropShadow, DrawsNothingForAnEmptyPath)
{
    juce::Image image (juce::Image::ARGB, 50, 50, true);
    juce::Graphics g (image);
    DropShadow shadow (juce::Colours::white, 10.0f, {});

    shadow.render (g, juce::Path());

    juce::Path line; // a horizontal line has empty bounds
    line.startNewSubPath (10.0f, 25.0f);
    line.lineTo (40.0f, 25.0f);
    shadow.render (g, line);

    shadow.render (g, juce::Path(), juce::PathStrokeType (10.0f), {});

    EXPECT_EQ (shadow.getRebuildCount(), 0);

    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x)
            ASSERT_EQ (alphaAt (image, x, y), 0) << x << ", " << y;
}

TEST (DropShadow, GlowExtentFollowsTheRadius)
{
    int previous = 0;

    for (const auto radius : { 4.0f, 10.0f, 20.0f })
    {
        const auto image = shadowOfSquare (radius);
        uitest::saveImage (image, "drop-shadow-radius-" + juce::String ((int) radius));

        // Inside the 40-pixel square the shadow is nearly opaque.
        EXPECT_GE (alphaAt (image, 100, 100), 225);

        // Beyond the edge it falls off over about the radius: visible (alpha >= 3) out to
        // between 0.6 and 1.6 radii.
        const auto extent = extentRightOf (image, 120, 100, 3);
        std::cout << "radius " << radius << ": glow extent " << extent << " px\n";
        EXPECT_GE ((float) extent, 0.6f * radius) << "radius " << radius;
        EXPECT_LE ((float) extent, 1.6f * radius) << "radius " << radius;
        EXPECT_GT (extent, previous);
        previous = extent;

        // Soft: half way through the fall-off the alpha lies well between the ends.
        const auto half = alphaAt (image, 120 + (int) (radius / 2.0f), 100);
        EXPECT_GT (half, 10);
        EXPECT_LT (half, 200);

        // Nothing far away.
        EXPECT_EQ (alphaAt (image, 2, 2), 0);
    }
}

TEST (DropShadow, IsTintedByItsColourAndScaledByItsAlpha)
{
    const auto image = shadowOfSquare (6.0f, 1.0f, juce::Colour (0x8030c1ff));
    const auto centre = image.getPixelAt (100, 100);

    EXPECT_NEAR (centre.getAlpha(), 0x80, 2);
    EXPECT_NEAR (centre.getRed(), 0x30, 3);
    EXPECT_NEAR (centre.getGreen(), 0xc1, 3);
    EXPECT_NEAR (centre.getBlue(), 0xff, 3);
}

TEST (DropShadow, IsOffsetByItsOffset)
{
    juce::Image plain (juce::Image::ARGB, 200, 200, true);
    juce::Image moved (juce::Image::ARGB, 200, 200, true);

    {
        juce::Graphics g (plain);
        DropShadow shadow (juce::Colours::white, 6.0f, {});
        shadow.render (g, squareAt (80.0f, 80.0f, 40.0f));
    }
    {
        juce::Graphics g (moved);
        DropShadow shadow (juce::Colours::white, 6.0f, { 10.0f, 5.0f });
        shadow.render (g, squareAt (80.0f, 80.0f, 40.0f));
    }

    for (int d = -20; d <= 20; d += 4)
        EXPECT_NEAR (alphaAt (moved, 130 + d, 105 + d), alphaAt (plain, 120 + d, 100 + d), 2) << d;
}

TEST (DropShadow, IsCachedUntilTheShapeStrokeOrScaleChanges)
{
    juce::Image image (juce::Image::ARGB, 200, 200, true);
    juce::Graphics g (image);
    DropShadow shadow (juce::Colours::white, 10.0f, {});

    const auto square = squareAt (20.0f, 20.0f, 30.0f);
    shadow.render (g, square);
    EXPECT_EQ (shadow.getRebuildCount(), 1);

    shadow.render (g, square);
    shadow.render (g, squareAt (20.0f, 20.0f, 30.0f)); // equal path data
    EXPECT_EQ (shadow.getRebuildCount(), 1);

    shadow.render (g, squareAt (21.0f, 20.0f, 30.0f)); // moved
    EXPECT_EQ (shadow.getRebuildCount(), 2);

    // Stroked: a curve in unit coordinates, as the Plot draws it.
    juce::Path curve;
    curve.startNewSubPath (0.0f, 1.0f);
    curve.lineTo (0.5f, 0.2f);
    curve.lineTo (1.0f, 0.2f);
    const juce::PathStrokeType stroke (10.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    const auto toComponent = juce::AffineTransform::scale (200.0f, 125.0f);

    shadow.render (g, curve, stroke, toComponent);
    EXPECT_EQ (shadow.getRebuildCount(), 3);
    shadow.render (g, curve, stroke, toComponent);
    EXPECT_EQ (shadow.getRebuildCount(), 3);

    shadow.render (g, curve, juce::PathStrokeType (4.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt),
                   toComponent);
    EXPECT_EQ (shadow.getRebuildCount(), 4);

    shadow.render (g, curve, juce::PathStrokeType (4.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt),
                   juce::AffineTransform::scale (100.0f, 125.0f));
    EXPECT_EQ (shadow.getRebuildCount(), 5);

    // The same shape at another display scale is built again.
    {
        const juce::Graphics::ScopedSaveState saved (g);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        shadow.render (g, curve, juce::PathStrokeType (4.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt),
                       juce::AffineTransform::scale (100.0f, 125.0f));
    }
    EXPECT_EQ (shadow.getRebuildCount(), 6);
    EXPECT_FLOAT_EQ (shadow.getCachedScale(), 2.0f);
}

TEST (DropShadow, StrokedShadowCoversTheStrokedOutline)
{
    // A horizontal line has empty bounds as a shape, but a stroked one has area.
    juce::Image image (juce::Image::ARGB, 200, 100, true);
    juce::Graphics g (image);
    DropShadow shadow (juce::Colours::white, 10.0f, {});

    juce::Path line;
    line.startNewSubPath (0.2f, 0.5f);
    line.lineTo (0.8f, 0.5f);
    shadow.render (g, line, juce::PathStrokeType (10.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt),
                   juce::AffineTransform::scale (200.0f, 100.0f));

    uitest::saveImage (image, "drop-shadow-stroke");
    EXPECT_EQ (shadow.getRebuildCount(), 1);
    EXPECT_GT (alphaAt (image, 100, 50), 150); // on the line
    EXPECT_GT (alphaAt (image, 100, 59), 5);   // glow beyond the 5-pixel half width
    EXPECT_LT (alphaAt (image, 100, 59), alphaAt (image, 100, 52));
    EXPECT_EQ (alphaAt (image, 100, 5), 0); // nothing far away
}

TEST (DropShadow, RendersAtTheContextsPhysicalScale)
{
    const auto single = shadowOfSquare (10.0f, 1.0f);
    const auto doubled = shadowOfSquare (10.0f, 2.0f);
    uitest::saveImage (doubled, "drop-shadow-2x");

    // The blur is built at the 2x scale (twice the pixels), not upscaled from 1x.
    {
        juce::Image image (juce::Image::ARGB, 400, 400, true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        DropShadow shadow (juce::Colours::white, 10.0f, {});
        shadow.render (g, squareAt (80.0f, 80.0f, 40.0f));

        DropShadow reference (juce::Colours::white, 10.0f, {});
        juce::Image small (juce::Image::ARGB, 200, 200, true);
        juce::Graphics gs (small);
        reference.render (gs, squareAt (80.0f, 80.0f, 40.0f));

        EXPECT_FLOAT_EQ (shadow.getCachedScale(), 2.0f);
        EXPECT_FLOAT_EQ (reference.getCachedScale(), 1.0f);
        EXPECT_NEAR (shadow.getCachedImage().getWidth(), 2 * reference.getCachedImage().getWidth(), 3);
        EXPECT_NEAR (shadow.getCachedImage().getHeight(), 2 * reference.getCachedImage().getHeight(), 3);
    }

    // Same logical fall-off: the 2x image at physical distance 2d matches the 1x image at
    // distance d.
    for (int d = 0; d <= 14; d += 2)
        EXPECT_NEAR (alphaAt (doubled, 240 + 2 * d, 200), alphaAt (single, 120 + d, 100), 12) << d;

    // And it is sharper than an upscaled 1x image: its steps are half as large.
    int largestStep1x = 0, largestStep2x = 0;

    for (int x = 120; x < 140; ++x)
        largestStep1x = juce::jmax (largestStep1x, std::abs (alphaAt (single, x + 1, 100) - alphaAt (single, x, 100)));

    for (int x = 240; x < 280; ++x)
        largestStep2x = juce::jmax (largestStep2x, std::abs (alphaAt (doubled, x + 1, 200) - alphaAt (doubled, x, 200)));

    EXPECT_LT (largestStep2x, largestStep1x);
}
