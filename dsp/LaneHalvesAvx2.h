#pragma once

#include "dsp/LanePath.h"

#if HALVORN_DSP_AVX2
#include "dsp/Lanes.h"

#include <immintrin.h>

// Eight lanes as two vectors of four, for the AVX2 passes that give each half its own
// stage or channel; call them only where lanes::canRun (lanes::Path::avx2).
namespace halvorn
{
namespace lanes
{
    __attribute__ ((target ("avx2,fma"))) inline __m256 join (Float4 low, Float4 high) noexcept
    {
        return _mm256_insertf128_ps (_mm256_castps128_ps256 (low), high, 1);
    }

    __attribute__ ((target ("avx2,fma"))) inline Float4 lowHalf (__m256 v) noexcept { return _mm256_castps256_ps128 (v); }
    __attribute__ ((target ("avx2,fma"))) inline Float4 highHalf (__m256 v) noexcept { return _mm256_extractf128_ps (v, 1); }
}
}
#endif
