#pragma once

// The clip curve on eight samples in one AVX2 vector, for the files compiled with AVX2
// functions only, with the exponential or the power in the AVX2 lanes of MathLanesAvx2,
// four at a time.

#include "dsp/ClipCurve.h"
#include "dsp/MathLanesAvx2.h"

#if HALVORN_DSP_AVX2
#include <immintrin.h>

#include <cmath>

#define HALVORN_CURVE_TARGET "avx2,fma"
#define HALVORN_CURVE_NAME CurveLanesAvx2
#define HALVORN_CURVE_EIGHT_WIDE_MATH 0
#include "dsp/CurveLanes.inl"
#undef HALVORN_CURVE_TARGET
#undef HALVORN_CURVE_NAME
#undef HALVORN_CURVE_EIGHT_WIDE_MATH
#endif
