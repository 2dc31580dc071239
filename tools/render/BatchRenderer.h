#pragma once

#include "render/RenderOptions.h"

#include <atomic>

namespace halvorn
{
/** Renders several files into an output folder, each by a halvorn-render process of its
    own given the single-file command line (the processor and its parameter tree belong
    to one message thread, so processes, not threads, run side by side). Up to `jobs` run
    at once; each file's report (or error) is printed as it finishes, and a failed file
    does not stop the others. A stop request (Ctrl-C) is passed on to every running
    process, which removes its unfinished file, and no further file is started.

    Returns 0 when every file rendered, 1 when any failed, 130 when stopped.
*/
namespace BatchRenderer
{
    int run (const RenderOptions& options, const juce::File& program, const std::atomic<bool>& stopRequested);
}
}
