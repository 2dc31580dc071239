#pragma once

#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Shared by the fuzz targets. A property that fails aborts with a message, so libFuzzer
// keeps the input as a crash and the replay runner exits non-zero on it.
#define HALVORN_FUZZ_CHECK(condition, ...)                                   \
    do                                                                       \
    {                                                                        \
        if (! (condition))                                                   \
        {                                                                    \
            std::fprintf (stderr, "fuzz property failed: %s: ", #condition); \
            std::fprintf (stderr, __VA_ARGS__);                              \
            std::fprintf (stderr, "\n");                                     \
            std::abort();                                                    \
        }                                                                    \
    } while (false)

namespace FuzzSupport
{
// The value tree state starts a timer and the processor may post messages, so the
// targets need a message manager. It lives until the process ends: libFuzzer leaves
// through exit(), and tearing JUCE down from there would race its own threads.
inline void initialiseJuceOnce()
{
    static auto* juce = new juce::ScopedJuceInitialiser_GUI();
    (void) juce;
}
}
