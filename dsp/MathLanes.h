#pragma once

#include "dsp/LanePath.h"
#include "dsp/Lanes.h"

namespace halvorn
{
namespace lanes
{
    /** exactExp() of each lane. */
    Float4 exactExp (Float4 x) noexcept;

    /** exactPow() of each lane's base with one exponent for all four. */
    Float4 exactPow (Float4 base, float exponent) noexcept;

    /** One form of the two functions above; they run the chosen path's (chosenPath()). */
    struct MathLanePath
    {
        Path path;
        Float4 (*exp) (Float4 x) noexcept;
        Float4 (*pow) (Float4 base, float exponent) noexcept;
    };

    /** Every path this build has and this processor can run, the chosen one first: the
        maths check compares each of them with the C library.
    */
    int numMathLanePaths() noexcept;
    const MathLanePath& mathLanePath (int index) noexcept;
}
}
