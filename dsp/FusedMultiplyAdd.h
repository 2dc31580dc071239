#pragma once

#include <cstdint>
#include <cstring>

namespace halvorn
{
/** a * b + c rounded once to the nearest double, from ordinary double operations, so that
    it gives the same bits on every target whether or not it has a fused multiply-add and
    whatever its C library's fma does.

    The product is split exactly into two doubles (Dekker, with Veltkamp's splitting), its
    high part added to c exactly (Knuth's two-sum), and the two low parts added with
    rounding to odd before the last rounding to nearest; rounding to odd in the middle is
    what keeps the two roundings from differing from one (Boldo and Melquiond, "Emulation
    of FMA and correctly rounded sums: proved algorithms using rounding to odd", 2008).
    Valid while nothing overflows and the low parts stay clear of the subnormal range,
    which holds for the arguments the exact maths functions give it.
*/
inline double fusedMultiplyAdd (double a, double b, double c) noexcept
{
    constexpr double splitter = 134217729.0; // 2^27 + 1

    const auto twoSum = [] (double x, double y, double& error) {
        const double s = x + y;
        const double yPart = s - x;
        const double xPart = s - yPart;
        error = (x - xPart) + (y - yPart);
        return s;
    };

    const auto split = [] (double x, double& high, double& low) {
        const double t = splitter * x;
        high = t - (t - x);
        low = x - high;
    };

    double aHigh, aLow, bHigh, bLow;
    split (a, aHigh, aLow);
    split (b, bHigh, bLow);

    const double productHigh = a * b;
    const double productLow = ((aHigh * bHigh - productHigh) + aHigh * bLow + aLow * bHigh) + aLow * bLow;

    double sumLow;
    const double sumHigh = twoSum (c, productHigh, sumLow);

    double lowError;
    double low = twoSum (sumLow, productLow, lowError);

    // Rounding to odd: an inexact sum whose last bit is even moves one step toward the
    // exact value, to the odd neighbour.
    if (lowError != 0.0)
    {
        std::uint64_t bits;
        std::memcpy (&bits, &low, sizeof (bits));

        if ((bits & 1) == 0)
        {
            const bool sameSign = (lowError > 0.0) == (low > 0.0);
            bits = sameSign ? bits + 1 : bits - 1;
            std::memcpy (&low, &bits, sizeof (bits));
        }
    }

    return sumHigh + low;
}
}
