// The mono pass for processors with AVX2 and FMA.

#include "dsp/OversamplerMonoAvx2.h"

#if HALVORN_DSP_AVX2
#include "dsp/ClipCurve.h"
#include "dsp/CurveLanesAvx2.h"
#include "dsp/LaneHalvesAvx2.h"
#include "dsp/Oversampler.h"
#include "dsp/StageLanes.h"

#include <immintrin.h>

#define HALVORN_PASS_TARGET "avx2,fma"
#define HALVORN_PASS_NAME(name) name##Avx2
#include "dsp/OversamplerMonoPass.inl"
#endif
