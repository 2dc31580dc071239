/*
 * Pins the clipping curve down with worked values, exact bit patterns and properties that must
 * hold over a grid of settings. Three plain parameters go through makeClipSettings, and the result
 * drives clipSample, the reference against which clipBlock is compared at the end. The tests share
 * no state, only the curve grid and the input sweep, which are rebuilt on request. Where bitsOf is
 * used the match is stricter than ==: 0.0 and -0.0 differ, and a NaN matches only the same NaN
 * pattern.
 */
#include "dsp/ClipCurve.h"
#include "BitsAndMemories.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

using namespace halvorn;

namespace
{
// Parameters in the order makeClipSettings takes them. Size is in dB and puts the knee at
// 10^(-size/20), crop is the percentage of that size by which the curve is scaled up again, and
// shape runs from -1 (hard) to 1 (softest).
struct Curve
{
    float size, shape, crop;
};

// A grid over the parameter ranges, corners included.
std::vector<Curve> curveGrid()
{
    std::vector<Curve> grid;

    // 5 sizes x 8 shapes x 4 crops give 160 curves. Shape 1e-7 is there to reach the exponential's
    // branch from a value that is not zero.
    for (float size : { 0.0f, 0.5f, 3.34f, 6.0f, 12.0f })
        for (float shape : { -1.0f, -0.5f, -0.4145f, 0.0f, 1e-7f, 0.3339f, 0.75f, 1.0f })
            for (float crop : { 0.0f, 10.0f, 50.0f, 100.0f })
                grid.push_back ({ size, shape, crop });

    return grid;
}

// Magnitudes from 0 to 4, densely, with the values around the knees and 1.0 in between.
std::vector<float> sweep()
{
    std::vector<float> xs;

    // These first 40001 values rise from 0 to 4, and the monotonicity test relies on that.
    // Anything added to the sweep has to come after them.
    for (int i = 0; i <= 40000; ++i)
        xs.push_back (static_cast<float> (i) * 1.0e-4f);

    // The first three are the uncropped knees of sizes 6, 3.34 and 0.5, for instance 10^(-6/20) =
    // 0.501187. The last is the output limit.
    for (float centre : { 0.501187f, 0.680769f, 0.944061f, 1.0f })
    {
        float below = centre;
        float above = centre;

        // 64 neighbouring floats on either side reach about 3.8e-6 from a centre just above 0.5,
        // far more than the error of writing the knee with six digits, so the true knee lies
        // inside the stretch.
        for (int i = 0; i < 64; ++i)
        {
            below = std::nextafter (below, 0.0f);
            above = std::nextafter (above, 2.0f);
            xs.push_back (below);
            xs.push_back (above);
        }
    }

    return xs;
}
}

TEST (ClipCurve, ValuesToFourPlaces)
{
    struct Case
    {
        Curve curve;
        float x, expected;
    };

    // Worked through for size 12, shape 0, crop 50 at x = 1: the ceiling is 1.99526, so x becomes
    // 0.50119. With k = 0.25119 and b = 0.74881, t = (0.50119 - k) / b = 0.3339, and k + b * (1 -
    // exp(-t)) = 0.46375. Times the ceiling that is 0.9253. At x = 2 the same steps pass 1.0 and
    // the limit takes over.
    const Case cases[] = {
        { { 6.0f, 0.0f, 0.0f }, 0.75f, 0.6971f },
        { { 6.0f, 0.0f, 0.0f }, 1.0f, 0.8165f },
        { { 6.0f, 0.0f, 0.0f }, 2.0f, 0.9753f },
        { { 6.0f, 1.0f, 0.0f }, 0.75f, 0.6672f },
        { { 6.0f, 1.0f, 0.0f }, 1.0f, 0.7506f },
        { { 6.0f, 1.0f, 0.0f }, 2.0f, 0.8754f },
        { { 6.0f, -0.5f, 0.0f }, 0.75f, 0.7190f },
        { { 6.0f, -0.5f, 0.0f }, 1.0f, 0.8753f },
        { { 12.0f, 0.0f, 50.0f }, 0.75f, 0.7304f },
        { { 12.0f, 0.0f, 50.0f }, 1.0f, 0.9253f },
        { { 12.0f, 0.0f, 50.0f }, 2.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        const auto settings = makeClipSettings (c.curve.size, c.curve.shape, c.curve.crop);
        // Half a unit of the fourth decimal, the most that rounding the expected values can
        // account for.
        EXPECT_NEAR (clipSample (c.x, settings), c.expected, 0.5e-4)
            << "size " << c.curve.size << ", shape " << c.curve.shape << ", crop " << c.curve.crop << ", x " << c.x;
    }
}

TEST (ClipCurve, ExactBitsOfTheDefinedOrderOfOperations)
{
    // Any reordering of the single-precision steps moves at least one of these by an
    // ulp or more. The values come from the C library's expf and powf, which are
    // correctly rounded for these arguments on glibc.
    struct Case
    {
        Curve curve;
        float x, expected;
    };

    const Case cases[] = {
        { { 6.0f, 0.0f, 0.0f }, 0.75f, 0x1.64e992p-1f },     // 0.6970945
        { { 6.0f, 0.0f, 0.0f }, 2.0f, 0x1.f3585cp-1f },      // 0.9752835
        { { 6.0f, 1.0f, 0.0f }, 1.0f, 0x1.804dcep-1f },      // 0.7505936
        { { 6.0f, -0.5f, 0.0f }, 1.0f, 0x1.c026e8p-1f },     // 0.8752968
        { { 12.0f, 0.0f, 50.0f }, 1.0f, 0x1.d9bda6p-1f },    // 0.9252750
        { { 3.34f, 0.0f, 10.0f }, 0.9f, 0x1.b5021ep-1f },    // 0.8535318
        { { 3.34f, 0.3339f, 10.0f }, 1.2f, 0x1.e1359ap-1f }, // 0.9398621
        { { 6.3f, -0.4145f, 4.3f }, 0.8f, 0x1.81046ep-1f },  // 0.7519869
    };

    for (const auto& c : cases)
    {
        const auto settings = makeClipSettings (c.curve.size, c.curve.shape, c.curve.crop);
        EXPECT_EQ (bitsOf (clipSample (c.x, settings)), bitsOf (c.expected))
            << "size " << c.curve.size << ", shape " << c.curve.shape << ", crop " << c.curve.crop << ", x " << c.x;
    }
}

TEST (ClipCurve, SettingsFromParameters)
{
    const auto cropped = makeClipSettings (12.0f, 0.0f, 50.0f);
    // 10^(12 * 0.5 / 20): half of the 12 dB comes back as ceiling.
    EXPECT_NEAR (cropped.ceiling, 1.99526f, 1e-5);
    // Softness is the distance from the knee to 1.0: 1 - 10^(-12/20) = 1 - 0.251189.
    EXPECT_NEAR (cropped.softness, 0.748811f, 1e-6);

    const auto plain = makeClipSettings (6.0f, 0.25f, 0.0f);
    // Exact, not near: without crop the scaling must not change a single bit, or the identity
    // below the knee is lost.
    EXPECT_EQ (plain.ceiling, 1.0f);
    EXPECT_NEAR (1.0f - plain.softness, 0.501187f, 1e-6);
    // The sign flips on the way in, so a negative shape parameter becomes the positive c whose
    // curve reaches 1.0 at a finite input.
    EXPECT_EQ (plain.shape, -0.25f);
}

TEST (ClipCurve, ReachesExactlyOneWhereTheCurveArrives)
{
    // Shape -0.5 gives c = 0.5, which arrives at 1.0 at x = k + b / c = 1.4988.
    const auto settings = makeClipSettings (6.0f, -0.5f, 0.0f);

    // Here t = 1.9823, and the remainder b * (1 - t / 2)^2 is still about 4e-5, well above float
    // resolution.
    EXPECT_LT (clipSample (1.49f, settings), 1.0f);

    for (float x : { 1.5f, 1.75f, 2.0f, 8.0f, 1.0e30f, std::numeric_limits<float>::infinity() })
        EXPECT_EQ (clipSample (x, settings), 1.0f) << x;
}

TEST (ClipCurve, IdentityBelowTheKneeWithoutCrop)
{
    for (float shape : { -1.0f, -0.5f, 0.0f, 0.5f, 1.0f })
    {
        const auto settings = makeClipSettings (6.0f, shape, 0.0f);

        for (float x = 0.0f; x < 0.501187f; x += 1.0e-4f)
        {
            // Comparing bits also covers the first step, where -x is -0.0 and must keep its sign.
            ASSERT_EQ (bitsOf (clipSample (x, settings)), bitsOf (x)) << "shape " << shape << ", x " << x;
            ASSERT_EQ (bitsOf (clipSample (-x, settings)), bitsOf (-x)) << "shape " << shape << ", x " << -x;
        }

        // The largest float below the knee k = 0.501187 still passes untouched.
        const float justBelowKnee = std::nextafter (1.0f - settings.softness, 0.0f);
        EXPECT_EQ (bitsOf (clipSample (justBelowKnee, settings)), bitsOf (justBelowKnee));
    }
}

TEST (ClipCurve, OddSymmetricAndNeverAboveOne)
{
    const auto xs = sweep();

    for (const auto& curve : curveGrid())
    {
        const auto settings = makeClipSettings (curve.size, curve.shape, curve.crop);

        EXPECT_EQ (bitsOf (clipSample (0.0f, settings)), bitsOf (0.0f));
        EXPECT_EQ (bitsOf (clipSample (-0.0f, settings)), bitsOf (-0.0f));
        EXPECT_EQ (clipSample (std::numeric_limits<float>::infinity(), settings), 1.0f);
        EXPECT_EQ (clipSample (-std::numeric_limits<float>::infinity(), settings), -1.0f);

        for (float x : xs)
        {
            const float y = clipSample (x, settings);
            ASSERT_EQ (bitsOf (clipSample (-x, settings)), bitsOf (-y))
                << "size " << curve.size << ", shape " << curve.shape << ", crop " << curve.crop << ", x " << x;
            // A NaN fails this comparison too, so the check also proves that the curve yields a
            // number for the whole sweep.
            ASSERT_LE (y, 1.0f) << "size " << curve.size << ", shape " << curve.shape << ", crop " << curve.crop << ", x " << x;
        }
    }
}

TEST (ClipCurve, MonotonicNonDecreasing)
{
    const auto xs = sweep();

    for (const auto& curve : curveGrid())
    {
        const auto settings = makeClipSettings (curve.size, curve.shape, curve.crop);
        float previous = 0.0f;

        // Only the ordered part of the sweep. The neighbours of the knees that follow it jump up
        // and down and would fail without any fault in the curve.
        for (int i = 0; i <= 40000; ++i)
        {
            const float y = clipSample (xs[(size_t) i], settings);
            ASSERT_GE (y, previous) << "size " << curve.size << ", shape " << curve.shape << ", crop " << curve.crop << ", x " << xs[(size_t) i];
            previous = y;
        }
    }
}

TEST (ClipCurve, HardClipSettingsGiveMinOfMagnitudeAndOne)
{
    std::vector<Curve> hardCurves;

    // Size 0 is left out because its knee divides by zero; it has a test of its own.
    for (float size : { 0.5f, 3.34f, 6.0f, 12.0f })
    {
        // With shape -1 the curve is k + b * t, which is x again, until t reaches 1. For size 6
        // and x = 0.75: 0.501187 + 0.498813 * 0.49881 = 0.75.
        for (float crop : { 0.0f, 10.0f, 50.0f, 100.0f })
            hardCurves.push_back ({ size, -1.0f, crop }); // shape -1: the curve is max(1 - t, 0)

        // For size 12 the knee 0.251189 times the ceiling 3.98107 is 1.0, so the shape only acts
        // above the limit and cannot be heard.
        for (float shape : { -0.5f, 0.0f, 1.0f })
            hardCurves.push_back ({ size, shape, 100.0f }); // crop 100: the knee lands on 1.0
    }

    for (const auto& curve : hardCurves)
    {
        const auto settings = makeClipSettings (curve.size, curve.shape, curve.crop);

        for (float x : sweep())
        {
            const float y = clipSample (x, settings);
            const float expected = std::fmin (x, 1.0f);

            // At and above 1.0 the limit makes the result exact. Below it, scaling by the ceiling
            // and back may round, hence the few ulps allowed.
            if (x >= 1.0f)
                ASSERT_EQ (y, 1.0f) << "size " << curve.size << ", shape " << curve.shape << ", crop " << curve.crop << ", x " << x;
            else
                ASSERT_LE (ulpDistance (y, expected), 4) << "size " << curve.size << ", shape " << curve.shape << ", crop " << curve.crop << ", x " << x;

            ASSERT_EQ (clipSample (-x, settings), -y);
        }
    }
}

TEST (ClipCurve, ZeroSizeIsAHardClipAtOne)
{
    // Softness 0 puts the knee at 1.0. At exactly 1.0 the curve computes 0/0: the
    // exponential and the negative powers pass the NaN on, and the final limit turns it
    // into 1.0; the positive powers clamp their NaN base to 0 and give 1.0 directly.
    struct Case
    {
        float shape;
        bool curveIsNaNAtOne;
    };

    for (const auto& c : { Case { -1.0f, false }, Case { -0.5f, false }, Case { 0.0f, true }, Case { 0.5f, true }, Case { 1.0f, true } })
    {
        const float shape = c.shape;
        const auto settings = makeClipSettings (0.0f, shape, 0.0f);
        // Has to be exactly zero: the slightest softness would turn the 0/0 at the knee into an
        // ordinary quotient.
        ASSERT_EQ (settings.softness, 0.0f);

        // Calls the bare curve, since clipSample's final limit would hide the NaN. The shape
        // passed is the negated one, so the cases -1 and -0.5 are the positive powers.
        EXPECT_EQ (std::isnan (clipCurve (1.0f, settings.softness, settings.shape)), c.curveIsNaNAtOne) << shape;
        EXPECT_EQ (clipSample (1.0f, settings), 1.0f) << shape;
        EXPECT_EQ (clipSample (-1.0f, settings), -1.0f) << shape;

        for (float x : sweep())
            ASSERT_EQ (clipSample (x, settings), std::fmin (x, 1.0f)) << "shape " << shape << ", x " << x;
    }
}

TEST (ClipCurve, ShapeBelowOneMillionthIsTheExponential)
{
    for (float size : { 3.34f, 6.0f, 12.0f })
    {
        const auto exponential = makeClipSettings (size, 0.0f, 10.0f);

        // The power form breaks down this close to zero: at t = 1, 1 + 1e-7 rounds to 1.00000012
        // in single precision, which would give about exp(-1.19) instead of exp(-1). Both signs
        // have to take the exponential.
        for (float shape : { 1e-7f, -1e-7f, 9e-7f })
        {
            const auto tiny = makeClipSettings (size, shape, 10.0f);

            for (float x : sweep())
                ASSERT_EQ (bitsOf (clipSample (x, tiny)), bitsOf (clipSample (x, exponential))) << "shape " << shape << ", x " << x;
        }
    }
}

TEST (ClipCurve, BlockMatchesSampleBySample)
{
    std::vector<float> block;

    for (float x : sweep())
    {
        block.push_back (x);
        // Negative and at another magnitude, so neighbours in one group fall on different sides of
        // the knee and of zero.
        block.push_back (-x * 0.75f);
    }

    // The special values share a group with ordinary samples and must not disturb them. The whole
    // block is 81028 long, which leaves four samples over after groups of eight.
    block.push_back (std::numeric_limits<float>::quiet_NaN());
    block.push_back (-std::numeric_limits<float>::infinity());

    for (const auto& curve : curveGrid())
    {
        const auto settings = makeClipSettings (curve.size, curve.shape, curve.crop);
        auto clipped = block;
        clipBlock (clipped.data(), (int) clipped.size(), settings);

        for (size_t i = 0; i < block.size(); ++i)
            ASSERT_EQ (bitsOf (clipped[i]), bitsOf (clipSample (block[i], settings))) << "x " << block[i];

        // Short and misaligned blocks, which end in a partial group of four or eight.
        for (int length : { 0, 1, 2, 3, 5, 7, 8, 9, 12, 13, 15 })
        {
            // Sixteen samples with magnitudes near 1.5 and 2. The curve brings them all to 1.0 or
            // less, so a sample skipped or written by mistake shows up in its bits.
            auto part = std::vector<float> (block.begin() + 40001, block.begin() + 40001 + 16);
            // Starting one float in shifts the data off the vector's own alignment and leaves
            // index 0 as a guard in front.
            clipBlock (part.data() + 1, length, settings);

            for (int i = 0; i < 16; ++i)
            {
                const float x = block[(size_t) (40001 + i)];
                // Outside this range the input must come back untouched. Length 0 changes nothing,
                // while length 15 fills the part to its end and leaves only the front guard.
                const bool inside = i >= 1 && i < 1 + length;
                ASSERT_EQ (bitsOf (part[(size_t) i]), bitsOf (inside ? clipSample (x, settings) : x)) << "length " << length << ", index " << i;
            }
        }
    }
}
