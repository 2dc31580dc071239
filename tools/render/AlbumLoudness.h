#pragma once

#include "render/RenderOptions.h"

#include <atomic>

namespace halvorn
{
/** The one input gain for every file of a batch at which the set, measured as one
    programme (the files one after the other, through one BS.1770 meter), reaches
    --target-lufs with the same chain and ceiling each file is rendered with.

    It runs in the batch's own process, since the meter's gating cannot be merged across
    processes; each trial reads the files again rather than holding a whole album in
    memory. The files must share a sample rate and channel count, as one programme does.
*/
namespace AlbumLoudness
{
    double findGain (const RenderOptions& options, const std::atomic<bool>& stopRequested);
}
}
