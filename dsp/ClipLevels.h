#pragma once

#include "dsp/ClipCurve.h"

namespace halvorn
{
/** Levels, in dB of input at full scale 1.0, at which the clip curve does something a
    display marks: where it leaves the identity, where its slope has fallen to a given
    value, and where its output reaches full scale. They are worked out with the same
    single-precision operations as the curve, so a marker sits exactly where the audio
    path bends.
*/

/** The input, in curve units, at which the slope of clipCurve() above the knee,
    d^(1 - c), equals `slope`. A slope above 1 gives the knee; 0 or less gives the ceiling 1.0.
*/
float inputAtSlope (float slope, float softness, float shape);

/** Where the curve leaves the identity, from the raw "size" (dB) and "crop" (percent). */
float kneeLevelDb (float sizeDb, float cropPercent);

/** Where the slope of the whole transfer has fallen to `slope`. */
float slopeLevelDb (float slope, const ClipSettings& settings);

/** Where the output first reaches full scale. Most curves only approach it, so there is
    no closed form: twelve halvings within +-15 dB, a resolution of 15/4096 dB. A curve
    that never gets there ends 15/4096 dB short of +15 dB.
*/
float clipLevelDb (const ClipSettings& settings);
}
