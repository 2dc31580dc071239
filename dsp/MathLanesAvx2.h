#pragma once

#include "dsp/LanePath.h"

#if HALVORN_DSP_AVX2
namespace halvorn
{
namespace lanes
{
    /** exactExp() and exactPow() of four lanes for processors with AVX2 and FMA; call
        them only where canRun (Path::avx2).
    */
    Float4 exactExpAvx2 (Float4 x) noexcept;
    Float4 exactPowAvx2 (Float4 base, float exponent) noexcept;
}
}
#endif
