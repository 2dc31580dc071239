#pragma once

namespace halvorn
{
/** Single values of e^x and x^y with the C library's results: the algorithms of the GNU C
    Library 2.36 for x86-64 processors with fused multiply-add (the variant its loader picks
    on such processors), built from portable double operations, so that every build of the
    plug-in gets the same bits as the Linux build on such a machine. The vector forms are in
    MathLanes.h.
*/
float exactExp (float x) noexcept;
float exactPow (float x, float y) noexcept;
double exactExp (double x) noexcept;
}
