/*
 * Finds the input levels a display marks by inverting the curve, algebraically for knee and slope,
 * by bisection for full scale.
 */
#include "dsp/ClipLevels.h"

#include <cmath>

namespace halvorn
{
float inputAtSlope (float slope, float softness, float shape)
{
    if (slope <= 0.0f)
        return 1.0f;

    if (slope > 1.0f)
        return 1.0f - softness;

    if (std::abs (shape) < 1.0e-6f)
        return (1.0f - softness) - std::log (slope) * softness;

    // The slope is base^((1 - shape) / shape), solved here for x: slope 0.25, softness 0.5, shape
    // -1 give (1 - 2) * -0.5 + 0.5 = 1.0.
    return (1.0f - std::pow (slope, shape / (1.0f - shape))) * (softness / shape) + (1.0f - softness);
}

float kneeLevelDb (float sizeDb, float cropPercent)
{
    // Adds the knee's -size dB to the ceiling's crop share of size: 6 dB at 50 percent gives -3
    // dB.
    return (1.0f - cropPercent / 100.0f) * (-sizeDb);
}

float slopeLevelDb (float slope, const ClipSettings& settings)
{
    return 20.0f * std::log10 (inputAtSlope (slope, settings.softness, settings.shape) * settings.ceiling);
}

float clipLevelDb (const ClipSettings& settings)
{
    // A NaN from the curve (zero softness at the knee) counts as full scale.
    auto level = 0.0f;

    for (int k = 0; k < 12; ++k)
    {
        const auto v = std::pow (10.0f, level / 20.0f) / settings.ceiling;
        const auto y = clipCurve (v, settings.softness, settings.shape) * settings.ceiling;
        const auto step = 15.0f / static_cast<float> (1 << (k + 1));

        if (y < 1.0f)
            level += step;
        else
            level -= step;
    }

    return level;
}
}
