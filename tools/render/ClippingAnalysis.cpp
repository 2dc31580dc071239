/*
 * Compares two sample-aligned streams, counting the samples that differ and tracking the largest
 * drop in peak level over short windows. The channels share one fill count, which carries over
 * between calls to process, so finish must follow the last call for the remaining samples to reach
 * the peak figure.
 */
#include "render/ClippingAnalysis.h"

#include <algorithm>
#include <cmath>

namespace halvorn
{
ClippingAnalysis::ClippingAnalysis (double sampleRate, int numChannels)
    : windowLength (std::max (1, (int) std::lround (sampleRate / 1000.0))),
      windows ((size_t) numChannels)
{
}

void ClippingAnalysis::process (const float* const* output, const float* const* linear, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
    {
        for (size_t channel = 0; channel < windows.size(); ++channel)
        {
            const auto y = output[channel][i];
            const auto x = linear[channel][i];
            auto& window = windows[channel];

            if (std::abs (y - x) > changeThreshold)
                ++changedSamples;

            window.outputPeak = std::max (window.outputPeak, std::abs (y));
            window.linearPeak = std::max (window.linearPeak, std::abs (x));
        }

        if (++windowFill == windowLength)
            closeWindows();
    }

    totalSamples += (std::int64_t) numSamples * (std::int64_t) windows.size();
}

void ClippingAnalysis::finish()
{
    if (windowFill > 0)
        closeWindows();
}

void ClippingAnalysis::closeWindows()
{
    for (auto& window : windows)
    {
        // The first test keeps the ratio finite. A linear peak of 1.0 against an output peak of
        // 0.5 gives 6.02 dB; an output that did not fall leaves the figure alone.
        if (window.outputPeak > 0.0f && window.linearPeak >= quietestWindow && window.linearPeak > window.outputPeak)
            peakGainReductionDb = std::max (peakGainReductionDb,
                                            20.0 * std::log10 ((double) window.linearPeak / (double) window.outputPeak));

        window = {};
    }

    windowFill = 0;
}
}
