#pragma once

#include <juce_events/juce_events.h>

#include <functional>

// JUCE has no public call that delivers one pending message without running the loop
// forever; the platform function it uses for that moved into juce::detail in JUCE 8.
#if JUCE_MAJOR_VERSION >= 8
namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}
#else
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}
#endif

namespace messagequeue
{
/** Delivers one pending message, if there is one; returns false when there was none. */
inline bool dispatchNext()
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::detail::dispatchNextMessageOnSystemQueue (true);
#else
    return juce::dispatchNextMessageOnSystemQueue (true);
#endif
}

/** Delivers what is waiting, at most `limit` messages. */
inline void dispatchPending (int limit = 100)
{
    for (int i = 0; i < limit && dispatchNext(); ++i) {}
}

/** Runs the message loop for about `milliseconds`, or until `until` returns true. */
inline void pump (int milliseconds, const std::function<bool()>& until = {})
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;

    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        const auto dispatched = dispatchNext();

        if (until && until())
            return;

        if (! dispatched)
            juce::Thread::sleep (1);
    }
}
}
