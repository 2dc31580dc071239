#pragma once

// The clip curve on eight samples in one AVX2 vector, for the files compiled with
// AVX-512VL functions, with the exponential or the power of all eight lanes at once in the
// lanes of MathLanesAvx512.

#include "dsp/ClipCurve.h"
#include "dsp/MathLanesAvx512.h"

#if HALVORN_DSP_AVX2
#include <immintrin.h>

#include <cmath>

#define HALVORN_CURVE_TARGET "avx2,fma,avx512f,avx512vl"
#define HALVORN_CURVE_NAME CurveLanesAvx512
#define HALVORN_CURVE_EIGHT_WIDE_MATH 1
#include "dsp/CurveLanes.inl"
#undef HALVORN_CURVE_TARGET
#undef HALVORN_CURVE_NAME
#undef HALVORN_CURVE_EIGHT_WIDE_MATH
#endif
