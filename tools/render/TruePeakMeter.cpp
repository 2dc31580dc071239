#include "render/TruePeakMeter.h"

#include <cassert>
#include <cmath>

namespace halvorn
{
namespace
{
    constexpr double kaiserBeta = 7.0;

    double besselI0 (double x)
    {
        double sum = 1.0, term = 1.0;

        for (int k = 1; k < 50; ++k)
        {
            const auto factor = x / (2.0 * k);
            term *= factor * factor;
            sum += term;
        }

        return sum;
    }
}

TruePeakMeter::TruePeakMeter (int numChannels)
    : histories ((size_t) numChannels)
{
    // Point p of the window lies p/4 of a sample after the sample `lookAhead` places
    // behind the newest one; tap k weighs the k-th oldest of the window's samples.
    const auto halfWidth = tapsPerPhase / 2.0 + 0.5;

    for (int p = 1; p < oversampling; ++p)
    {
        auto& taps = phases[(size_t) p - 1];
        double weights[tapsPerPhase];
        double sum = 0.0;

        for (int k = 0; k < tapsPerPhase; ++k)
        {
            const auto distance = (double) p / oversampling + (tapsPerPhase - lookAhead - 1) - k;
            const auto x = M_PI * distance;
            const auto r = distance / halfWidth;
            weights[k] = std::sin (x) / x * besselI0 (kaiserBeta * std::sqrt (1.0 - r * r)) / besselI0 (kaiserBeta);
            sum += weights[k];
        }

        // Unity gain at DC for each phase, so a constant signal shows no false overshoot.
        for (int k = 0; k < tapsPerPhase; ++k)
            taps[(size_t) k] = (float) (weights[k] / sum);
    }
}

void TruePeakMeter::process (const float* const* channels, int numSamples)
{
    assert (! finished);

    for (size_t channel = 0; channel < histories.size(); ++channel)
        for (int i = 0; i < numSamples; ++i)
            push ((int) channel, channels[channel][i]);
}

void TruePeakMeter::finish()
{
    if (finished)
        return;

    for (size_t channel = 0; channel < histories.size(); ++channel)
        for (int i = 0; i < lookAhead; ++i)
            push ((int) channel, 0.0f);

    finished = true;
}

void TruePeakMeter::push (int channel, float input)
{
    // The peaks are those of the finite samples: an infinity would say nothing about the
    // rest of the file, and the processor silences the block that holds one.
    const auto sample = std::isfinite (input) ? input : 0.0f;
    const auto magnitude = std::abs (sample);

    if (! finished && magnitude > samplePeak)
        samplePeak = magnitude;

    if (magnitude > truePeak)
        truePeak = magnitude;

    auto& history = histories[(size_t) channel];
    history.samples[(size_t) history.next] = sample;
    history.samples[(size_t) (history.next + tapsPerPhase)] = sample;
    history.next = (history.next + 1) % tapsPerPhase;

    const auto* window = history.samples.data() + history.next; // oldest first

    for (const auto& taps : phases)
    {
        double value = 0.0;

        for (int k = 0; k < tapsPerPhase; ++k)
            value += (double) taps[(size_t) k] * window[k];

        const auto interpolated = (float) std::abs (value);

        if (interpolated > truePeak)
            truePeak = interpolated;
    }
}
}
