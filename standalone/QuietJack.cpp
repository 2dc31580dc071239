#include "standalone/QuietJack.h"

#include <juce_core/juce_core.h>

#if JUCE_LINUX || JUCE_BSD
#include <dlfcn.h>
#endif

namespace halvorn
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
    void ignore (const char*) {}

    using SetHandler = void (*) (void (*) (const char*));
}

void silenceJackMessages()
{
    // The names JUCE opens, in its order; the same library is then shared with it. The
    // handle stays open for the life of the process, as JUCE's does.
    void* jack = dlopen ("libjack.so.0", RTLD_LAZY);

    if (jack == nullptr)
        jack = dlopen ("libjack.so", RTLD_LAZY);

    if (jack == nullptr)
        return;

    for (const auto* name : { "jack_set_error_function", "jack_set_info_function" })
        if (auto* setHandler = reinterpret_cast<SetHandler> (dlsym (jack, name)))
            setHandler (ignore);
}
#else
void silenceJackMessages()
{
}
#endif
}
