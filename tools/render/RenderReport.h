#pragma once

#include "render/LoudnessMeter.h"
#include "render/TruePeakLimiter.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

namespace halvorn
{
/** What a render did, for the person (toText(), on stderr) or a script (toJson(), on
    stdout). Peaks are linear here and printed in dB: dBFS for sample peaks, dBTP for
    true peaks, and a silent file has peaks of minus infinity ("-inf", JSON null), as has
    the loudness of silence or of a file shorter than 400 ms.
*/
struct RenderReport
{
    struct AudioFile
    {
        juce::File file;
        juce::String path;   // as shown: as the command line gave it, or "-" for a stream
        juce::String format; // "WAV", "AIFF", "FLAC", ...
        int numChannels = 0;
        double sampleRate = 0.0;
        std::int64_t lengthInSamples = 0;
        int bits = 0;
        bool isFloat = false;
        float samplePeak = 0.0f;
        float truePeak = 0.0f;          // ITU-R BS.1770-4
        float reconstructedPeak = 0.0f; // 16x band-limited reconstruction
        LoudnessMeter::Figures loudness;
        bool isLossy = false;
        juce::String encoding; // set for what is neither PCM nor float
        std::int64_t nonFiniteSamples = 0;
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
    std::uint64_t zeroGuardHeldSamples = 0;
    float zeroGuardLargestHeld = 0.0f; // linear, full scale 1.0
    double seconds = 0.0;
    std::optional<double> targetLufs;
    double gainFoundDb = 0.0;
    std::optional<juce::String> deltaPath;
    std::optional<double> truePeakCeilingDb;
    int searchTrials = 0;      // the loudness search's, when there was one
    bool albumGain = false;    // gainFoundDb is the album's, chosen for a whole batch
    bool analysisOnly = false; // --analyze: nothing was written
    bool hasOutput = true;     // false for an analysis of the input alone
    std::optional<TruePeakLimiter::Figures> limiter;
    juce::StringArray warnings;

    juce::String toText() const;
    juce::String toJson() const; // one line

    /** The one-line JSON object of a file left alone because its output exists. */
    static juce::String skippedJson (const juce::File& input, const juce::File& output);

    /** The one-line JSON object of a file that failed. */
    static juce::String errorJson (const juce::String& input, const juce::String& message);
};
}
