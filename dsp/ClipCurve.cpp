#include "dsp/ClipCurve.h"

#include "dsp/ClipCurveAvx2.h"
#include "dsp/ExactMath.h"
#include "dsp/LanePath.h"
#include "dsp/Lanes.h"
#include "dsp/MathLanes.h"

#include <cmath>

namespace halvorn
{
// Every expression below is written in the order of single-precision operations
// that defines the curve; exactExp and exactPow give the C library's expf and powf to the
// bit on every platform, so the Plot, the Meter and the audio path agree, and so do the
// Linux and Windows builds.

ClipSettings makeClipSettings (float sizeDb, float shapeParameter, float cropPercent)
{
    const float cropFraction = cropPercent / 100.0f;
    ClipSettings settings;
    settings.ceiling = exactPow (10.0f, (cropFraction * sizeDb) / 20.0f);
    settings.softness = 1.0f - exactPow (10.0f, (-sizeDb) / 20.0f);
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
        decay = exactExp (-((x - 1.0f) + softness) / softness);
    }
    else
    {
        // fmax holds the base at 0 once the curve has reached 1.0, and also turns the
        // NaN of 0/0 (zero softness at the knee) into 0.
        const float base = std::fmax (1.0f - ((x - knee) * shape) / softness, 0.0f);
        decay = exactPow (base, 1.0f / shape);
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

// Four samples at a time: the scaling, the curve, the limit and the sign run in vector
// lanes with the same single-precision operations as clipSample(), and the exponential or
// the power in the lanes of MathLanes, whose results equal exactExp() and exactPow().
void clipBlock (float* samples, int numSamples, const ClipSettings& settings)
{
    using namespace halvorn::lanes;

    const float softness = settings.softness;
    const float shape = settings.shape;
    const bool exponential = std::abs (static_cast<double> (shape)) < 1e-6;
    const float exponent = 1.0f / shape;

    const Float4 ceiling = broadcast (settings.ceiling);
    const Float4 knee = broadcast (1.0f - softness);
    const Float4 softness4 = broadcast (softness);
    const Float4 shape4 = broadcast (shape);
    const Float4 one = broadcast (1.0f);
    const Float4 zero = broadcast (0.0f);

    int i = 0;

#if HALVORN_DSP_AVX2
    if (runsAvx2Forms (chosenPath()))
        i = clipBlockAvx2 (samples, numSamples, settings);
#endif

    for (; i + 4 <= numSamples; i += 4)
    {
        const Float4 x = load (samples + i);
        const Float4 u = div (abs (x), ceiling);
        const Mask4 belowKnee = greaterThan (knee, u);
        Float4 y = u;

        if (bits (belowKnee) != 0xf)
        {
            const Float4 decay = exponential
                                     ? exactExp (div (negate (add (sub (u, one), softness4)), softness4))
                                     : exactPow (maxOrSecond (sub (one, div (mul (sub (u, knee), shape4), softness4)), zero), exponent);

            const Float4 curved = add (mul (sub (one, decay), softness4), knee);
            y = select (belowKnee, u, curved);
        }

        y = mul (y, ceiling);
        y = minOrSecond (y, one);
        store (samples + i, copySign (y, x));
    }

    for (; i < numSamples; ++i)
        samples[i] = clipSample (samples[i], settings);
}
}
