#include "render/PeakInterpolator.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

namespace halvorn
{
namespace
{
    double besselI0 (double x)
    {
        double sum = 1.0, term = 1.0;

        for (int k = 1; k < 60; ++k)
        {
            const auto factor = x / (2.0 * k);
            term *= factor * factor;
            sum += term;
        }

        return sum;
    }

    // Tap j weighs sample n - lookBehind + j; the point lies `fraction` of a sample after n.
    std::vector<double> makePhaseTaps (int halfWidth, double fraction, double beta)
    {
        const auto taps = 2 * halfWidth;
        std::vector<double> weights ((size_t) taps);
        double sum = 0.0;

        for (int j = 0; j < taps; ++j)
        {
            const auto distance = fraction + (halfWidth - 1) - j;
            const auto x = M_PI * distance;
            const auto r = distance / halfWidth;
            const auto window = std::abs (r) < 1.0 ? besselI0 (beta * std::sqrt (1.0 - r * r)) / besselI0 (beta) : 0.0;
            weights[(size_t) j] = (distance == 0.0 ? 1.0 : std::sin (x) / x) * window;
            sum += weights[(size_t) j];
        }

        // Unity gain at DC for each phase, so a constant signal shows no false overshoot.
        for (auto& w : weights)
            w /= sum;

        return weights;
    }
}

PeakInterpolator::PeakInterpolator (int factorToUse, int halfWidthToUse, double beta)
    : factor (factorToUse),
      halfWidth (halfWidthToUse),
      lanes (factorToUse <= 1 ? 1 : factorToUse <= 4 ? 4
                                                     : 16)
{
    assert (factor >= 1 && factor <= 16 && halfWidth >= 1);
    const auto taps = 2 * halfWidth;
    coefficients.assign ((size_t) (taps * lanes), 0.0f);

    for (int p = 0; p < factor; ++p)
    {
        const auto weights = makePhaseTaps (halfWidth, (double) p / factor, beta);
        phaseTaps.emplace_back();

        for (int j = 0; j < taps; ++j)
        {
            coefficients[(size_t) (j * lanes + p)] = (float) weights[(size_t) j];
            phaseTaps.back().push_back ((float) weights[(size_t) j]);
        }
    }

    // Phases past the factor repeat the sample itself, so they never raise the peak.
    for (int p = factor; p < lanes; ++p)
        coefficients[(size_t) (lookBehind() * lanes + p)] = 1.0f;

    for (auto w : makePhaseTaps (halfWidth, 0.5, beta))
        halfway.push_back ((float) w);
}

template <int laneCount>
float PeakInterpolator::peakWithLanes (const float* at) const noexcept
{
    // The phases side by side, so that each tap is one multiply-add across all of them.
    float acc[(size_t) laneCount] = {};
    const auto* window = at - lookBehind();
    const auto* c = coefficients.data();

    for (int j = 0; j < 2 * halfWidth; ++j, c += laneCount)
    {
        const auto sample = window[j];

        for (int p = 0; p < laneCount; ++p)
            acc[p] += c[p] * sample;
    }

    float peak = 0.0f;

    for (int p = 0; p < laneCount; ++p)
        peak = std::max (peak, std::abs (acc[p]));

    return peak;
}

float PeakInterpolator::segmentPeak (const float* at) const noexcept
{
    switch (lanes)
    {
        case 1:
            return std::abs (*at);
        case 4:
            return peakWithLanes<4> (at);
        default:
            return peakWithLanes<16> (at);
    }
}

void PeakInterpolator::gridPeaks (const float* at, int count, float* peaks) const
{
    if (count <= 0)
        return;

    for (int i = 0; i < count; ++i)
        peaks[i] = std::abs (at[i]);

    sums.resize ((size_t) count);
    auto* sum = sums.data();
    const auto* window = at - lookBehind();

    // Phase 0 is the sample itself; each other phase is one convolution across the run.
    for (int p = 1; p < factor; ++p)
    {
        std::fill (sums.begin(), sums.end(), 0.0f);
        const auto& taps = phaseTaps[(size_t) p];

        for (int j = 0; j < 2 * halfWidth; ++j)
        {
            const auto w = taps[(size_t) j];
            const auto* source = window + j;

            // JUCE's vector routine, as the compiler leaves this loop scalar at -O2.
            juce::FloatVectorOperations::addWithMultiply (sum, source, w, count);
        }

        for (int i = 0; i < count; ++i)
            peaks[i] = std::max (peaks[i], std::abs (sum[i]));
    }
}

float PeakInterpolator::largestPeak (const float* at, int count, float atLeast) const
{
    if (count <= 0)
        return atLeast;

    coarsePeaks.resize ((size_t) count);
    segmentPeaks (at, count, std::numeric_limits<float>::max(), coarsePeaks.data());
    auto largest = std::max (atLeast, *std::max_element (coarsePeaks.begin(), coarsePeaks.end()));
    const auto threshold = coarseShare * largest;

    for (int i = 0; i < count; ++i)
        if (coarsePeaks[(size_t) i] >= threshold)
            largest = std::max (largest, segmentPeak (at + i));

    return largest;
}

void PeakInterpolator::segmentPeaks (const float* at, int count, float threshold, float* peaks) const
{
    segmentPeaks (at, count, threshold, std::numeric_limits<float>::infinity(), peaks);
}

void PeakInterpolator::segmentPeaks (const float* at, int count, float threshold, float enough, float* peaks) const
{
    if (count <= 0)
        return;

    if (threshold <= 0.0f || factor == 1)
    {
        for (int i = 0; i < count; ++i)
            peaks[i] = segmentPeak (at + i);

        return;
    }

    // The halfway points of the whole run first, tap by tap across the run, which keeps
    // every lane busy; only the segments they cannot rule out get the full reconstruction.
    midpoints.assign ((size_t) count, 0.0f);
    auto* mid = midpoints.data();
    const auto* window = at - lookBehind();

    for (int j = 0; j < 2 * halfWidth; ++j)
    {
        const auto w = halfway[(size_t) j];
        const auto* source = window + j;

        juce::FloatVectorOperations::addWithMultiply (mid, source, w, count);
    }

    for (int i = 0; i < count; ++i)
    {
        const auto coarse = std::max ({ std::abs (at[i]), std::abs (at[i + 1]), std::abs (mid[i]) });
        peaks[i] = coarse < threshold || coarse >= enough ? coarse : std::max (coarse, segmentPeak (at + i));
    }
}
}
