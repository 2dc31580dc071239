/*
 * Picks once per process which form of the lane code runs and remembers it in an atomic integer.
 * chosenPath returns the stored choice or calls choose, which honours a forced name only if canRun
 * accepts it and otherwise asks fastest. canRun joins what the build contains with what the
 * processor reports, so a path it refuses is not taken even when named.
 */
#include "dsp/LanePath.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace halvorn
{
namespace lanes
{
    namespace
    {
        // Every caller that finds no choice yet makes the same one, so a race between two
        // first callers stores the same value twice and needs no lock.
        std::atomic<int> chosen { -1 };

        bool processorHasAvx2AndFma() noexcept
        {
#if HALVORN_DSP_AVX2
            // Needed before __builtin_cpu_supports when the call may come from a static
            // initialiser, ahead of the runtime's own setup.
            __builtin_cpu_init();
            return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
#else
            return false;
#endif
        }

        bool processorHasAvx512Vl() noexcept
        {
#if HALVORN_DSP_AVX2
            __builtin_cpu_init();
            return __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512vl");
#else
            return false;
#endif
        }

        Path fastest() noexcept
        {
            // The passes of eight-lane filters hold more memories than AVX2's 16 registers;
            // with 32 they stay out of the stack.
            if (canRun (Path::avx512))
                return Path::avx512;

            // This test comes second because a processor that can run avx512 passes it too.
            if (canRun (Path::avx2))
                return Path::avx2;

            return HALVORN_DSP_SSE2 ? Path::sse2 : Path::portable;
        }

        Path choose() noexcept
        {
            if (const char* forced = std::getenv ("HALVORN_DSP_LANES"))
                for (auto path : { Path::portable, Path::sse2, Path::avx2, Path::avx512 })
                    if (std::strcmp (forced, nameOf (path)) == 0 && canRun (path))
                        return path;

            return fastest();
        }
    }

    const char* nameOf (Path path) noexcept
    {
        switch (path)
        {
            case Path::portable: return "portable";
            case Path::sse2: return "sse2";
            case Path::avx2: return "avx2";
            case Path::avx512: return "avx512";
        }

        return "";
    }

    bool canRun (Path path) noexcept
    {
        switch (path)
        {
            // Exactly one of portable and sse2 is in a build, so fastest can return its last
            // choice without a check.
            case Path::portable: return ! HALVORN_DSP_SSE2;
            case Path::sse2: return HALVORN_DSP_SSE2;
            case Path::avx2: return HALVORN_DSP_AVX2 && processorHasAvx2AndFma();
            case Path::avx512: return HALVORN_DSP_AVX2 && processorHasAvx2AndFma() && processorHasAvx512Vl();
        }

        return false;
    }

    Path chosenPath() noexcept
    {
        // Relaxed order is enough, as the integer itself is the only data shared; -1 lies below
        // the first Path value, 0.
        auto path = chosen.load (std::memory_order_relaxed);

        if (path < 0)
        {
            path = static_cast<int> (choose());
            chosen.store (path, std::memory_order_relaxed);
        }

        return static_cast<Path> (path);
    }
}
}
