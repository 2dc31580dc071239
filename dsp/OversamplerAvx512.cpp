// The stereo pass for processors with AVX-512VL too: the AVX2 pass's operations, with
// 32 vector registers instead of 16, so that the filters' memories stay out of the stack.

#include "dsp/OversamplerAvx2.h"

#if HALVORN_DSP_AVX2
#include "dsp/ClipCurve.h"
#include "dsp/CurveLanesAvx512.h"
#include "dsp/LaneHalvesAvx2.h"
#include "dsp/Oversampler.h"
#include "dsp/StageLanes.h"

#include <immintrin.h>

#define HALVORN_PASS_TARGET "avx2,fma,avx512f,avx512vl"
#define HALVORN_PASS_NAME(name) name##Avx512
#define HALVORN_PASS_CLIP_EVERY 1
#include "dsp/OversamplerStereoPass.inl"
#endif
