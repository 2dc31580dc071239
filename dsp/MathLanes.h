#pragma once

#include "dsp/Lanes.h"

namespace halvorn
{
namespace lanes
{
    /** exactExp() of each lane. */
    Float4 exactExp (Float4 x) noexcept;

    /** exactPow() of each lane's base with one exponent for all four. */
    Float4 exactPow (Float4 base, float exponent) noexcept;
}
}
