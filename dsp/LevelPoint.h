#pragma once

namespace halvorn
{
// One display point: the largest sample magnitudes (linear, never negative) over the same
// span of host samples, before clipping (`input`, after the input gain) and after clipping,
// trim and Zero Guard (`output`, before gain compensation and the output gain).
struct LevelPoint
{
    float input = 0.0f;
    float output = 0.0f;
};
}
