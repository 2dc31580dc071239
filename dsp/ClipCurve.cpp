#include "dsp/ClipCurve.h"

#include <cmath>

// Every expression below is written in the order of single-precision operations
// that defines the curve; the float overloads of std::exp and std::pow keep the
// C library's expf and powf, so the Plot, the Meter and the audio path agree to the bit.

ClipSettings makeClipSettings (float sizeDb, float shapeParameter, float cropPercent)
{
    const float cropFraction = cropPercent / 100.0f;

    ClipSettings settings;
    settings.ceiling = std::pow (10.0f, (cropFraction * sizeDb) / 20.0f);
    settings.softness = 1.0f - std::pow (10.0f, (-sizeDb) / 20.0f);
    settings.shape = -shapeParameter;
    return settings;
}

float clipCurve (float x, float softness, float shape)
{
    const float knee = 1.0f - softness;

    if (knee > x)
        return x;

    float decay;

    // The power form degenerates as the shape approaches zero; its limit is the exponential.
    if (std::abs (static_cast<double> (shape)) < 1e-6)
    {
        decay = std::exp (-((x - 1.0f) + softness) / softness);
    }
    else
    {
        // fmax holds the base at 0 once the curve has reached 1.0, and also turns the
        // NaN of 0/0 (zero softness at the knee) into 0.
        const float base = std::fmax (1.0f - ((x - knee) * shape) / softness, 0.0f);
        decay = std::pow (base, 1.0f / shape);
    }

    return (1.0f - decay) * softness + knee;
}

float clipSample (float x, const ClipSettings& settings)
{
    const float u = std::abs (x) / settings.ceiling;
    float y = clipCurve (u, settings.softness, settings.shape);
    y = y * settings.ceiling;

    // fmin maps a NaN from the curve (0/0 at |x| == 1 with zero softness) to exactly 1.0.
    y = std::fmin (y, 1.0f);
    return std::copysign (y, x);
}

void clipBlock (float* samples, int numSamples, const ClipSettings& settings)
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = clipSample (samples[i], settings);
}
