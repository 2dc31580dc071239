/*
 * Draws the clip curve as a glowing line on a panel and puts its key levels into words for screen
 * readers. The constructor and pollParameters() copy the raw parameter values into three members,
 * and paint() takes the curve's settings from those copies alone. getLevelsText() bypasses the
 * copies and reads the parameters itself, using the same level calculation as the meter, so the
 * two displays agree.
 */
#include "ui/Plot.h"

#include "dsp/ClipCurve.h"
#include "plugin/ParameterIds.h"
#include "ui/Meter.h"
#include "ui/ReadOnlyDisplay.h"

#include <cmath>

namespace halvorn
{
namespace
{
    float rawValue (juce::AudioProcessorValueTreeState& parameters, const char* id)
    {
        return parameters.getRawParameterValue (id)->load();
    }
}

Plot::Plot (juce::AudioProcessorValueTreeState& parametersIn)
    : parameters (parametersIn)
{
    setTitle ("Curve");
    setDescription ("The clip curve: input level across, output level up");

    // Filled here so that a paint arriving before the first poll already has real settings.
    cropPercent = rawValue (parameters, ParameterIds::crop);
    sizeDb = rawValue (parameters, ParameterIds::size);
    shapeParameter = rawValue (parameters, ParameterIds::shape);
}

Plot::~Plot() = default;

void Plot::pollParameters()
{
    const auto newSize = rawValue (parameters, ParameterIds::size);
    const auto newShape = rawValue (parameters, ParameterIds::shape);
    const auto newCrop = rawValue (parameters, ParameterIds::crop);

    // Inequality, so that a value that is not a number always counts as changed.
    auto changed = false;

    if (newSize != sizeDb)
    {
        sizeDb = newSize;
        changed = true;
    }
    if (newShape != shapeParameter)
    {
        shapeParameter = newShape;
        changed = true;
    }
    if (newCrop != cropPercent)
    {
        cropPercent = newCrop;
        changed = true;
    }

    if (changed)
        repaint();
}

juce::String Plot::getLevelsText() const
{
    const auto levels = computeMeterLevels (rawValue (parameters, ParameterIds::size),
                                            rawValue (parameters, ParameterIds::shape),
                                            rawValue (parameters, ParameterIds::crop));

    return "knee " + meterLevelText (levels.knee) + " dB, clip " + meterLevelText (levels.clip) + " dB";
}

std::unique_ptr<juce::AccessibilityHandler> Plot::createAccessibilityHandler()
{
    return makeReadOnlyDisplayHandler (*this, juce::AccessibilityRole::image, [this] { return getLevelsText(); });
}

void Plot::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const juce::Rectangle<float> bounds (0.0f, 0.0f, w, h);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff162233), 0.0f, 0.0f,
                                             juce::Colour (0xff121924), w, h, false));
    g.fillRoundedRectangle (bounds, 10.0f);

    // The first stroke covers the outer two pixels and the second only the outermost one, so the
    // two translucent whites add up to a brighter rim.
    g.setColour (juce::Colour (0x33ffffff));
    g.drawRoundedRectangle (bounds.reduced (1.0f), 10.0f, 2.0f);
    g.setColour (juce::Colour (0x33ffffff));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 10.0f, 1.0f);

    // Everything after this stays inside the panel's rounded inner edge.
    juce::Path clip;
    // The size is floored at zero because a component under 2 pixels wide or high would make it
    // negative.
    clip.addRoundedRectangle (1.0f, 1.0f, juce::jmax (w - 2.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f),
                              10.0f, 10.0f, true, true, true, true);
    g.reduceClipRegion (clip);

    const auto settings = makeClipSettings (sizeDb, shapeParameter, cropPercent);

    // The curve in unit coordinates: input -12 ... +12 dB across, output -12 ... +3 dB up.
    juce::Path curve;
    // The bottom left corner stands for -12 dB in and out, so a curve that is still the identity
    // there starts exactly on it.
    curve.startNewSubPath (0.0f, 1.0f);

    for (int i = 0; i <= 128; ++i)
    {
        // The factor is 1/128, so 129 points span the range: i = 64 gives 0 dB and a gain of 1, i
        // = 128 gives +12 dB.
        const auto a = (float) i * 0.0078125f * 24.0f + -12.0f;
        const auto d = std::pow (10.0f, a / 20.0f);
        const auto y = clipSample (d, settings);
        const auto b = 20.0f * std::log10 (y);
        // Component y grows downward, hence the "1 -": 0 dB in and out lands at (0.5, 0.2).
        curve.lineTo ((a + 12.0f) / 24.0f, 1.0f - (b + 12.0f) / 15.0f);
    }

    const auto toComponent = juce::AffineTransform::scale (w, h);

    // The glow goes down before the line, which then stays crisp on top.
    shadow.render (g, curve,
                   juce::PathStrokeType (10.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt),
                   toComponent);

    // The transform acts on the path's points before stroking, so the line stays 3 units thick
    // however the unit square is stretched.
    g.setColour (juce::Colour (0xfffaffff));
    g.strokePath (curve, juce::PathStrokeType (3.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt),
                  toComponent);
}
}
