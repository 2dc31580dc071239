#pragma once

#include "plugin/HalvornAudioProcessor.h"
#include "plugin/ParameterIds.h"

#include <algorithm>
#include <cmath>
#include <memory>

using namespace halvorn;

// What the automation fuzz and the long render share: a processor in a given layout, the
// block values the audio path will read, and the bound its output must keep.
namespace ReliabilitySupport
{
inline std::unique_ptr<HalvornAudioProcessor> makeProcessor (int numChannels, double sampleRate, int maxBlockSize)
{
    auto processor = std::make_unique<HalvornAudioProcessor>();
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);

    if (! processor->setBusesLayout (layout))
        return nullptr;

    processor->setRateAndBufferSizeDetails (sampleRate, maxBlockSize);
    processor->prepareToPlay (sampleRate, maxBlockSize);
    return processor;
}

inline float raw (HalvornAudioProcessor& processor, const char* id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}

inline float decibelsToGain (float decibels)
{
    return std::pow (10.0f, decibels / 20.0f);
}

// The largest magnitude a block may leave with under the current settings. With Zero
// Guard on and compensation off the limit is exact: the guard holds every sample at
// 0.99999 and the output gain can only scale that down, with rounding that keeps the
// order. Without the guard, the clip curve still ends at 1.0 and the down-sampling
// path's impulse response sums to 3.607 in magnitude over its eight phases, so no
// clipped signal can leave above that; compensation divides by at most the smallest
// trim gain times the smallest input gain.
inline float outputBound (float trimGain, float outputGain, bool zeroGuard, bool compensation)
{
    constexpr float downsamplingGain = 3.61f;

    if (zeroGuard && ! compensation)
        return 0.99999f * outputGain;

    if (! compensation)
        return downsamplingGain * trimGain * outputGain;

    const auto smallestInputGain = decibelsToGain (-24.0f);
    return (zeroGuard ? 0.99999f : downsamplingGain * trimGain) / (trimGain * smallestInputGain) * outputGain;
}

// Trim and Out glide for 10 ms to a new value, so for that long a block may leave with the
// bound of any value between the old and the new: the bound is taken at the extremes each
// has had since they last stood still for 10 ms. Call before each block.
class GlidingBound
{
public:
    explicit GlidingBound (double sampleRate)
        : glideSamples ((int) std::lround (sampleRate * 0.01))
    {}

    float next (HalvornAudioProcessor& processor, int numSamples)
    {
        const auto trim = decibelsToGain (raw (processor, ParameterIds::trim));
        const auto out = decibelsToGain (raw (processor, ParameterIds::out));

        if (first || (trim == lastTrim && out == lastOut && sinceChange >= glideSamples))
        {
            trimLow = trimHigh = trim;
            outHigh = out;
        }
        else if (trim != lastTrim || out != lastOut)
        {
            trimLow = std::min (trimLow, trim);
            trimHigh = std::max (trimHigh, trim);
            outHigh = std::max (outHigh, out);
            sinceChange = 0;
        }

        first = false;
        lastTrim = trim;
        lastOut = out;
        sinceChange += numSamples;

        const auto zeroGuard = raw (processor, ParameterIds::digitalClip) > 0.5f;
        const auto compensation = raw (processor, ParameterIds::gainCompensation) > 0.5f;
        return std::max (outputBound (trimLow, outHigh, zeroGuard, compensation), outputBound (trimHigh, outHigh, zeroGuard, compensation));
    }

private:
    int glideSamples;
    bool first = true;
    float lastTrim = 0.0f, lastOut = 0.0f, trimLow = 0.0f, trimHigh = 0.0f, outHigh = 0.0f;
    int sinceChange = 0;
};

// Like a meter on the message thread, between blocks: returns how many points waited.
inline int drainDisplay (HalvornAudioProcessor& processor)
{
    int ready = 0;

    for (LevelPoint point; processor.getLevelPoints().pop (point);)
        ++ready;

    return ready;
}
}
