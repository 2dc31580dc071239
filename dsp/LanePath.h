#pragma once

#include "dsp/Lanes.h"

// The AVX2 forms are compiled per function for processors that have AVX2 and FMA, and once
// more for those with AVX-512VL too, and chosen at run time; a build for other targets has
// the SSE2 or the portable lanes only.
#if HALVORN_DSP_SSE2 && (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define HALVORN_DSP_AVX2 1
#else
#define HALVORN_DSP_AVX2 0
#endif

namespace halvorn
{
namespace lanes
{
    /** The forms of the lane code: every one gives the same bits, they differ in speed. */
    enum class Path
    {
        portable, // plain arrays: what a build without SSE2 intrinsics has
        sse2,     // four floats, or two doubles, a vector
        avx2,     // with AVX2 and fused multiply-add: four doubles a vector
        avx512    // the AVX2 forms again for AVX-512VL, with 32 registers, and the curve's
                  // exponential and power eight doubles a vector, tables in registers
    };

    /** Whether the path runs the AVX2 forms (AVX2 itself, or them compiled for AVX-512VL). */
    constexpr bool runsAvx2Forms (Path path) noexcept { return path == Path::avx2 || path == Path::avx512; }

    const char* nameOf (Path path) noexcept;

    /** Whether this build has the path and this processor can run it. */
    bool canRun (Path path) noexcept;

    /** The path every call takes, chosen on the first call and kept for the life of the
        process: the fastest one the processor can run, unless the environment variable
        HALVORN_DSP_LANES names another that it can run ("sse2", "avx2", "avx512" or
        "portable",
        whichever this build has), as the tests do to check each path. Takes no lock.
    */
    Path chosenPath() noexcept;
}
}
