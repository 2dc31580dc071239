/*
 * Computes e^x for floats and doubles and x^y for floats by splitting the exponent into whole
 * table steps and a small remainder, then joining a table entry, a power of two and a short
 * polynomial. Special arguments leave first, through integer tests on the bit patterns. exactPow
 * takes log2(x) from logTwoInline, multiplies it by y and gives the product to expTwoInline, with
 * the sign of the result travelling as an integer bias. On their main paths the float functions
 * work in doubles and round to float once, at the end. Nothing is kept between calls.
 */
#include "dsp/ExactMath.h"
#include "dsp/FloatBits.h"

#include "dsp/FusedMultiplyAdd.h"
#include "dsp/MathTables.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace halvorn
{
// Each expression follows the C library's operations one for one; a fusedMultiplyAdd()
// stands where the library's build contracts a multiply and an add into one instruction,
// and nowhere else. The results of overflow and underflow come from the same float
// operations as the library's, so flush-to-zero and denormals-are-zero act on them alike.

namespace
{
    // volatile keeps the compiler from folding these into constants, so they are computed
    // under the caller's floating-point mode, as the library computes them.
    float overflowFloat (std::uint32_t sign) noexcept
    {
        volatile float big = sign ? -0x1p97f : 0x1p97f;
        return big * 0x1p97f;
    }

    float underflowFloat (std::uint32_t sign) noexcept
    {
        volatile float tiny = sign ? -0x1p-95f : 0x1p-95f;
        return tiny * 0x1p-95f;
    }

    float mayUnderflowFloat (std::uint32_t sign) noexcept
    {
        // 1.25 * 2^-75 squared is about 1.56 * 2^-150, more than half the smallest subnormal
        // 2^-149, so it rounds up to that subnormal, whereas underflowFloat's 2^-190 rounds to
        // zero.
        volatile float tiny = sign ? -0x1.4p-75f : 0x1.4p-75f;
        return tiny * 0x1.4p-75f;
    }

    float invalidFloat (float x) noexcept
    {
        volatile float difference = x - x;
        return difference / difference;
    }

    bool isSignalling (float x) noexcept
    {
        const auto bits = bitsOf (x);
        return (bits & 0x7fffffff) > 0x7f800000 && (bits & 0x00400000) == 0;
    }

    double expTwoInline (double xd, std::uint32_t signBias) noexcept
    {
        using namespace MathTables;

        // Adding the large constant rounds xd to a multiple of 1/32 and leaves the count of 32nds
        // in the low bits of kd; taking it off again gives the rounded value. Algebraic
        // simplification by the compiler would destroy both.
        double kd = xd + exp2ShiftScaled;
        const auto ki = bitsOf (kd);
        kd -= exp2ShiftScaled;
        const double r = xd - kd;

        auto t = exp2Table[ki % 32];
        const auto ski = ki + signBias;
        // The shift by 47 puts the 32nds just below the exponent field, so whole powers of two add
        // to the exponent; a signBias of 1 << 16 lands on bit 63 and negates the result.
        t += ski << 47;
        const double s = doubleOf (t);

        const double z = fusedMultiplyAdd (exp2Poly[0], r, exp2Poly[1]);
        const double r2 = r * r;
        double y = fusedMultiplyAdd (exp2Poly[2], r, 1.0);
        y = fusedMultiplyAdd (z, r2, y);
        return y * s;
    }

    double logTwoInline (std::uint32_t ix) noexcept
    {
        using namespace MathTables;

        const std::uint32_t tmp = ix - powLogOffset;
        const int i = static_cast<int> ((tmp >> 19) % 16);
        // top holds the power of two as a signed number in the exponent field, so its arithmetic
        // shift gives k, negative for small x; iz is ix with that power removed.
        const std::uint32_t top = tmp & 0xff800000;
        const std::uint32_t iz = ix - top;
        const int k = static_cast<std::int32_t> (top) >> 23;
        const double invc = powLogTable[i].invc;
        const double logc = powLogTable[i].logc;
        const double z = static_cast<double> (floatOf (iz));

        const double r = fusedMultiplyAdd (z, invc, -1.0);
        const double y0 = logc + static_cast<double> (k);
        const double r2 = r * r;
        double y = fusedMultiplyAdd (powLogPoly[0], r, powLogPoly[1]);
        const double p = fusedMultiplyAdd (powLogPoly[2], r, powLogPoly[3]);
        const double r4 = r2 * r2;
        double q = fusedMultiplyAdd (powLogPoly[4], r, y0);
        q = fusedMultiplyAdd (p, r2, q);
        y = fusedMultiplyAdd (y, r4, q);
        return y;
    }

    // 0 when not an integer, 1 when odd, 2 when even, for the bits of a finite non-zero float.
    int integerKind (std::uint32_t iy) noexcept
    {
        const int e = static_cast<int> (iy >> 23 & 0xff);

        if (e < 0x7f)
            return 0;

        if (e > 0x7f + 23)
            return 2;

        // The lowest 0x7f + 23 - e bits are the fraction: for 2.5 (0x40200000) that is 22 bits
        // with one set, so it is no integer; for 3.0 the bit just above them is set, so it is odd.
        if (iy & ((1u << (0x7f + 23 - e)) - 1))
            return 0;

        if (iy & (1u << (0x7f + 23 - e)))
            return 1;

        return 2;
    }

    bool zeroInfOrNan (std::uint32_t ix) noexcept
    {
        // Doubling drops the sign, and subtracting 1 wraps zero to the largest unsigned value, so
        // one comparison catches zero, infinity and NaN.
        return 2 * ix - 1 >= 2u * 0x7f800000 - 1;
    }
}

float exactExp (float x) noexcept
{
    using namespace MathTables;

    const double xd = static_cast<double> (x);
    const std::uint32_t abstop = (bitsOf (x) >> 20) & 0x7ff;

    if (abstop >= (bitsOf (88.0f) >> 20))
    {
        if (bitsOf (x) == bitsOf (-std::numeric_limits<float>::infinity()))
            return 0.0f;

        if (abstop >= (bitsOf (std::numeric_limits<float>::infinity()) >> 20))
            return x + x;

        if (x > 0x1.62e42ep6f)
            return overflowFloat (0);

        if (x < -0x1.9fe368p6f)
            return underflowFloat (0);

        if (x < -0x1.9d1d9ep6f)
            return mayUnderflowFloat (0);
    }

    // x * 32 / ln 2 is split into a whole k and a remainder r: x = 1 gives 46.17, so k = 46 and r
    // = 0.17; entry 14 and one doubling make up 2^(46/32).
    double kd = fusedMultiplyAdd (exp2InvLn2Scaled, xd, exp2Shift);
    const auto ki = bitsOf (kd);
    kd -= exp2Shift;
    const double r = fusedMultiplyAdd (exp2InvLn2Scaled, xd, -kd);

    auto t = exp2Table[ki % 32];
    t += ki << 47;
    const double s = doubleOf (t);

    const double z = fusedMultiplyAdd (exp2PolyScaled[0], r, exp2PolyScaled[1]);
    const double r2 = r * r;
    double y = fusedMultiplyAdd (exp2PolyScaled[2], r, 1.0);
    y = fusedMultiplyAdd (z, r2, y);
    y = y * s;
    return static_cast<float> (y);
}

float exactPow (float x, float y) noexcept
{
    std::uint32_t signBias = 0;
    std::uint32_t ix = bitsOf (x);
    const std::uint32_t iy = bitsOf (y);

    // Unsigned wrap lets the first test catch every x that is not a positive normal number: zero
    // and subnormals wrap high, while negatives, infinity and NaN are already high.
    if (ix - 0x00800000 >= 0x7f800000 - 0x00800000 || zeroInfOrNan (iy))
    {
        if (zeroInfOrNan (iy))
        {
            if (2 * iy == 0)
                return isSignalling (x) ? x + y : 1.0f;

            if (ix == 0x3f800000)
                return isSignalling (y) ? x + y : 1.0f;

            if (2 * ix > 2u * 0x7f800000 || 2 * iy > 2u * 0x7f800000)
                return x + y;

            if (2 * ix == 2 * 0x3f800000)
                return 1.0f;

            // y is infinite here and |x| is not 1: 0.5 to +inf or 2 to -inf gives 0, the other two
            // pairings give infinity.
            if ((2 * ix < 2 * 0x3f800000) == ! (iy & 0x80000000))
                return 0.0f;

            return y * y;
        }

        if (zeroInfOrNan (ix))
        {
            float x2 = x * x;

            if ((ix & 0x80000000) && integerKind (iy) == 1)
            {
                x2 = -x2;
                signBias = 1;
            }

            if (2 * ix == 0 && (iy & 0x80000000))
            {
                volatile float zero = 0.0f;
                return (signBias ? -1.0f : 1.0f) / zero;
            }

            return (iy & 0x80000000) ? 1 / x2 : x2;
        }

        if (ix & 0x80000000)
        {
            const int yint = integerKind (iy);

            if (yint == 0)
                return invalidFloat (x);

            if (yint == 1)
                signBias = 1u << (5 + 11);

            ix &= 0x7fffffff;
        }

        if (ix < 0x00800000)
        {
            // Scaling by 2^23 makes a subnormal normal, and taking 23 off the exponent field
            // undoes it. The result may wrap below zero, which logTwoInline reads back as a
            // negative k. x still has its sign, hence the second mask.
            ix = bitsOf (x * 0x1p23f);
            ix &= 0x7fffffff;
            ix -= 23u << 23;
        }
    }

    const double logx = logTwoInline (ix);
    const double ylogx = static_cast<double> (y) * logx;

    if (((bitsOf (ylogx) >> 47) & 0xffff) >= (bitsOf (126.0) >> 47))
    {
        if (ylogx > 0x1.fffffffd1d571p+6)
            return overflowFloat (signBias);

        // 2^-150 is half the smallest subnormal and rounds to zero; between -150 and -149 the
        // result rounds to 2^-149.
        if (ylogx <= -150.0)
            return underflowFloat (signBias);

        if (ylogx < -149.0)
            return mayUnderflowFloat (signBias);
    }

    return static_cast<float> (expTwoInline (ylogx, signBias));
}

double exactExp (double x) noexcept
{
    using namespace MathTables;

    const auto top12 = [] (double v) { return static_cast<std::uint32_t> (bitsOf (v) >> 52); };
    std::uint32_t abstop = top12 (x) & 0x7ff;

    if (abstop - top12 (0x1p-54) >= top12 (512.0) - top12 (0x1p-54))
    {
        if (abstop - top12 (0x1p-54) >= 0x80000000)
            return 1.0 + x;

        if (abstop >= top12 (1024.0))
        {
            if (bitsOf (x) == bitsOf (-std::numeric_limits<double>::infinity()))
                return 0.0;

            if (abstop >= top12 (std::numeric_limits<double>::infinity()))
                return 1.0 + x;

            volatile double tiny = 0x1p-767;
            volatile double big = 0x1p769;
            return (bitsOf (x) >> 63) ? tiny * 0x1p-767 : big * 0x1p769;
        }

        // Zero marks 512 <= |x| < 1024 for the test after the polynomial; other arguments that get
        // there have a non-zero abstop.
        abstop = 0;
    }

    double kd = fusedMultiplyAdd (x, expInvLn2N, expShift);
    const auto ki = bitsOf (kd);
    kd -= expShift;
    double r = fusedMultiplyAdd (kd, expNegLn2HiN, x);
    r = fusedMultiplyAdd (kd, expNegLn2LoN, r);

    const auto idx = 2 * (ki % 128);
    const auto top = ki << 45;
    const double tail = doubleOf (expTable[idx]);
    auto sbits = expTable[idx + 1] + top;

    const double r2 = r * r;
    const double low = fusedMultiplyAdd (r, expPoly[1], expPoly[0]);
    const double high = fusedMultiplyAdd (r, expPoly[3], expPoly[2]);
    double tmp = fusedMultiplyAdd (low, r2, r + tail);
    tmp = fusedMultiplyAdd (r2 * r2, high, tmp);

    if (abstop == 0)
    {
        // Results near the ends of the double range, computed without an intermediate
        // rounding that could round twice.
        if ((ki & 0x80000000) == 0)
        {
            // scale could exceed the double range here, so its exponent is lowered by 1009 and the
            // last multiply puts it back, overflowing only if the result does.
            sbits -= 1009ull << 52;
            const double scale = doubleOf (sbits);
            return 0x1p1009 * fusedMultiplyAdd (scale, tmp, scale);
        }

        sbits += 1022ull << 52;
        const double scale = doubleOf (sbits);
        const double scaledTmp = scale * tmp;
        double y = scale + scaledTmp;

        if (y < 1.0)
        {
            // The final multiply makes a subnormal, whose last place is 2^-1074. Adding 1 first
            // rounds y at 2^-52, the same place after scaling, and lo carries the lost parts so
            // that they still count in that rounding.
            double lo = (scale - y) + scaledTmp;
            const double hi = 1.0 + y;
            lo = ((1.0 - hi) + y) + lo;
            y = (hi + lo) - 1.0;

            if (y == 0.0)
                y = 0.0;
        }

        return 0x1p-1022 * y;
    }

    const double scale = doubleOf (sbits);
    return fusedMultiplyAdd (scale, tmp, scale);
}
}
