// The lane paths (SSE2, AVX2 with FMA, the AVX2 forms for AVX-512VL, or the portable lanes) against the scalar exact
// functions, on the inputs each path treats apart; the exhaustive comparison with the C
// library is the maths check's. Every path the processor can run is tested in-process;
// ctest also runs the whole suite with each path forced through HALVORN_DSP_LANES.

#include "dsp/ExactMath.h"
#include "dsp/LanePath.h"
#include "dsp/MathLanes.h"
#include "BitsAndMemories.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace halvorn;

namespace
{
bool same (float a, float b)
{
    return bitsOf (a) == bitsOf (b) || (std::isnan (a) && std::isnan (b));
}

float floatFromBits (std::uint32_t bits)
{
    float x;
    std::memcpy (&x, &bits, sizeof x);
    return x;
}

constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Where the lanes hand over to the scalar functions or the scalar functions branch:
// zeros, subnormals, the ends of the finite range, the overflow and underflow edges of
// expf, bases around 1 and around the table's offset, and non-finite values.
std::vector<float> edgeInputs()
{
    std::vector<float> xs { 0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 2.0f, 1.0e-45f, -1.0e-45f, 1.1754942e-38f, 1.1754944e-38f,
                            std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), 86.99999f, 87.0f,
                            -87.0f, 88.0f, 88.72283f, 88.72284f, 89.0f, -103.0f, -103.97208f, -103.97209f, -104.0f,
                            -150.0f, infinity, -infinity, nan, -nan, 0.69921875f, 0.7f, 0.999999f, 1.000001f };

    for (float near1 = 0.99f; near1 < 1.01f; near1 += 0.0007f)
        xs.push_back (near1);

    std::mt19937 generator (7);
    std::uniform_int_distribution<std::uint32_t> anyBits;

    for (int i = 0; i < 20000; ++i)
        xs.push_back (floatFromBits (anyBits (generator)));

    std::uniform_real_distribution<float> curveRange (-12.0f, 2.0f);

    for (int i = 0; i < 20000; ++i)
        xs.push_back (curveRange (generator));

    return xs;
}

// 1 / shape over the shape parameter's range, the exponents of the curve's power law, and
// the special ones.
const float exponents[] = { 2.4125452f, 2.9940104f, 1.0f, -1.0f, 1.1111112f, 20.0f, -20.0f, 1000.0f, 500000.0f,
                            0.5f, 3.0f, -3.0f, 0.0f, -0.0f, infinity, -infinity, nan };

std::string nameOfPath (int index)
{
    return lanes::nameOf (lanes::mathLanePath (index).path);
}
}

TEST (LanePath, EveryPathTheProcessorRunsGivesTheScalarBits)
{
    const auto xs = edgeInputs();
    ASSERT_GE (lanes::numMathLanePaths(), 1);

    for (int path = 0; path < lanes::numMathLanePaths(); ++path)
    {
        const auto& lanePath = lanes::mathLanePath (path);
        int differences = 0;

        for (size_t i = 0; i + 4 <= xs.size(); i += 4)
        {
            float out[4];
            lanes::store (out, lanePath.exp (lanes::load (xs.data() + i)));

            for (int lane = 0; lane < 4; ++lane)
                if (! same (out[lane], exactExp (xs[i + (size_t) lane])) && differences++ < 4)
                    ADD_FAILURE() << nameOfPath (path) << " exp (" << xs[i + (size_t) lane] << ") = " << out[lane];

            for (const float exponent : exponents)
            {
                lanes::store (out, lanePath.pow (lanes::load (xs.data() + i), exponent));

                for (int lane = 0; lane < 4; ++lane)
                    if (! same (out[lane], exactPow (xs[i + (size_t) lane], exponent)) && differences++ < 4)
                        ADD_FAILURE() << nameOfPath (path) << " pow (" << xs[i + (size_t) lane] << ", " << exponent << ") = " << out[lane];
            }
        }

        EXPECT_EQ (differences, 0) << nameOfPath (path);
    }
}

TEST (LanePath, TheChosenPathIsFirstAndEveryListedPathCanRun)
{
    EXPECT_EQ (lanes::mathLanePath (0).path, lanes::chosenPath());

    for (int path = 0; path < lanes::numMathLanePaths(); ++path)
        EXPECT_TRUE (lanes::canRun (lanes::mathLanePath (path).path)) << nameOfPath (path);
}

TEST (LanePath, TheEnvironmentForcesAPathTheProcessorCanRun)
{
    const char* forced = std::getenv ("HALVORN_DSP_LANES");

    if (forced == nullptr)
        GTEST_SKIP() << "HALVORN_DSP_LANES is not set";

    for (auto path : { lanes::Path::portable, lanes::Path::sse2, lanes::Path::avx2, lanes::Path::avx512 })
        if (std::string (forced) == lanes::nameOf (path))
        {
            if (! lanes::canRun (path))
                GTEST_SKIP() << forced << " cannot run here";

            EXPECT_EQ (lanes::chosenPath(), path);
            return;
        }

    FAIL() << "HALVORN_DSP_LANES names no path: " << forced;
}
