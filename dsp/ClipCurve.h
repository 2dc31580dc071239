#pragma once

namespace halvorn
{
/** The three values the clip curve needs, derived once per block from the
    "size", "shape" and "crop" parameters by makeClipSettings().
*/
struct ClipSettings
{
    float ceiling;  // the input is divided by this before the curve and multiplied after it
    float softness; // width of the curved region; the knee lies at 1 - softness
    float shape;    // bend above the knee: the negated "shape" parameter
};

/** Maps the raw parameter values (size in dB, shape in -1...1, crop in percent)
    onto the curve's arguments. The audio path and the displays all come through here.
*/
ClipSettings makeClipSettings (float sizeDb, float shapeParameter, float cropPercent);

/** The soft-kneed transfer for x >= 0 in curve units, whose ceiling is 1.0.
    Below the knee it returns x unchanged.
*/
float clipCurve (float x, float softness, float shape);

/** The full transfer of one signed sample at full scale 1.0: scaled into curve
    units, bent, scaled back, limited to 1.0, and given the sign of x again.
*/
float clipSample (float x, const ClipSettings& settings);

/** clipSample() applied in place to every sample of a block, with results
    identical to the per-sample calls.
*/
void clipBlock (float* samples, int numSamples, const ClipSettings& settings);
}
