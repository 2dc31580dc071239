#include "render/TruePeakMeter.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

namespace halvorn
{
PeakInterpolator TruePeakMeter::makeTruePeakInterpolator (double sampleRate)
{
    const auto factor = sampleRate < 96000.0 ? 4 : sampleRate < 192000.0 ? 2
                                                                         : 1;
    return PeakInterpolator (factor, 6, 5.0);
}

TwoStageReconstruction TruePeakMeter::makeReconstruction()
{
    return TwoStageReconstruction (96, 4.0, 8, 8.0);
}

TruePeakMeter::TruePeakMeter (int numChannels, double sampleRate)
    : bs1770 (makeTruePeakInterpolator (sampleRate)),
      reconstruction (makeReconstruction()),
      lookBehind (std::max (bs1770.lookBehind(), reconstruction.lookBehind())),
      lookAhead (std::max (bs1770.lookAhead(), reconstruction.lookAhead())),
      buffers ((size_t) numChannels, std::vector<float> ((size_t) lookBehind, 0.0f))
{
}

void TruePeakMeter::process (const float* const* channels, int numSamples)
{
    assert (! finished);

    for (size_t c = 0; c < buffers.size(); ++c)
    {
        auto& buffer = buffers[c];

        const auto start = buffer.size();
        buffer.resize (start + (size_t) numSamples);
        auto* added = buffer.data() + start;
        auto peak = samplePeak;

        for (int i = 0; i < numSamples; ++i)
        {
            // The peaks are those of the finite samples: an infinity would say nothing about
            // the rest of the file, and the processor silences the block that holds one.
            const auto sample = channels[c][i];
            added[i] = std::abs (sample) <= std::numeric_limits<float>::max() ? sample : 0.0f;
            peak = std::max (peak, std::abs (added[i]));
        }

        samplePeak = peak;
    }

    scan();
}

void TruePeakMeter::finish()
{
    if (finished)
        return;

    // Zeros after the end, so that the segment after the last sample is measured too.
    for (auto& buffer : buffers)
        buffer.insert (buffer.end(), (size_t) lookAhead + 1, 0.0f);

    scan();
    finished = true;
}

void TruePeakMeter::scan()
{
    for (auto& buffer : buffers)
    {
        // Segments from the first one not yet measured to the last whose look-ahead is there.
        const auto count = (int) buffer.size() - lookBehind - lookAhead;

        if (count <= 0)
            continue;

        const auto* first = buffer.data() + lookBehind;
        grid.resize ((size_t) count);
        bs1770.gridPeaks (first, count, grid.data());
        truePeak = std::max (truePeak, *std::max_element (grid.begin(), grid.end()));

        // Only segments that could raise the peak get the full reconstruction. The coarse
        // estimate is the reconstruction's own halfway points: the standard's 4x points
        // are no bound for it, as its short filter hides what lies close to half the rate.
        reconstructedPeak = reconstruction.largestPeak (first, count, reconstructedPeak);

        buffer.erase (buffer.begin(), buffer.begin() + count);
    }
}
}
