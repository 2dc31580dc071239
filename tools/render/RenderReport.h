#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

/** What a render did, for the person (toText(), on stderr) or a script (toJson(), on
    stdout). Peaks are linear here and printed in dB: dBFS for sample peaks, dBTP for
    true peaks, and a silent file has peaks of minus infinity ("-inf", JSON null).
*/
struct RenderReport
{
    struct AudioFile
    {
        juce::File file;
        juce::String format;      // "WAV", "AIFF", "FLAC"
        int numChannels = 0;
        double sampleRate = 0.0;
        std::int64_t lengthInSamples = 0;
        int bits = 0;
        bool isFloat = false;
        float samplePeak = 0.0f;
        float truePeak = 0.0f;
    };

    AudioFile input, output;
    juce::String settingsAsOptions;
    juce::var settingsAsJson;
    int latencySamples = 0;
    bool keepLatency = false;
    int blockSize = 0;
    std::int64_t changedSamples = 0;
    std::int64_t totalSamples = 0;
    double peakGainReductionDb = 0.0;
    double seconds = 0.0;
    juce::StringArray warnings;

    juce::String toText() const;
    juce::String toJson() const;
};
