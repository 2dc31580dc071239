#pragma once

#include <cstdint>

/** The tables and polynomial coefficients behind the exact exponential and power
    functions (see MathTables.cpp for their origin and licence). The functions that use
    them are in ExactMath and MathLanes.
*/
namespace MathTables
{
    // 2^(i/32) for i in 0...31, as bit patterns with (i << 47) taken off, so that adding
    // k << 47 for k = 32 m + i gives the double 2^(k/32).
    extern const std::uint64_t exp2Table[32];
    extern const double exp2Shift;
    extern const double exp2ShiftScaled;
    extern const double exp2Poly[3];
    extern const double exp2InvLn2Scaled;
    extern const double exp2PolyScaled[3];

    // log2 of a float: 16 subintervals around 1, each with 1/c and log2 (c).
    struct LogEntry
    {
        double invc, logc;
    };

    extern const LogEntry powLogTable[16];
    extern const double powLogPoly[5];
    constexpr std::uint32_t powLogOffset = 0x3f330000;

    // exp of a double: 128 entries of 2^(i/128) as a tail and a scaled head.
    extern const double expInvLn2N;
    extern const double expNegLn2HiN;
    extern const double expNegLn2LoN;
    extern const double expPoly[4];
    extern const double expShift;
    extern const std::uint64_t expTable[256];
}
