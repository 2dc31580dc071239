#pragma once

#include "render/LoudnessMeter.h"
#include "render/TruePeakLimiter.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace halvorn
{
class AudioFileReader;
class AudioFileWriter;
class Bs1770Meter;
class HalvornAudioProcessor;

/** Plays a file through HalvornAudioProcessor the way a host renders offline, and
    measures what went in and what came out.

    - The processor gets the file's rate and channel layout and the chosen block size,
      and every block goes through processBlock(), so the result is what the plug-in
      gives a host with the same block size (and, since the processor's output does not
      depend on the block size, with any other).
    - Before the first sample, the processor runs over silence until its input-gain glide
      has settled, the way a host's pre-roll would, so the file does not start with a fade
      from 0 dB to the set gain.
    - The processor is 5 samples late. By default those samples are dropped from the start
      and the input is followed by as much silence, so the output lines up with the input
      and is just as long; with keepLatency the output keeps the delay at the start, and is
      5 samples longer, so that nothing of the input's end is lost either.
    - The linear path, for ClippingAnalysis and the delta file, is a second processor with
      the same settings that gets the input scaled by 2^-30. Far below the curve's knee
      (never under -12 dBFS) and Zero Guard's limit, the chain is linear, and scaling by a
      power of two is exact in floating point, so its output scaled back by 2^30 is to the
      bit what the chain gives when nothing is clipped.
    - The input is read to its end, so a stream that does not state its length renders
      as well as a file.
    - With a true-peak ceiling, the output (and the linear path, to stay lined up with it)
      is held in memory until the input has ended, then limited as a whole by
      TruePeakLimiter, and only then measured and written; without one, each block is
      measured and written as it comes, and the output is the processor's to the bit.
    - A lean render (no linear path given) runs only the chain, the limiter and the
      output's integrated loudness, for a loudness search's trials.
*/
class OfflineRenderer
{
public:
    struct Setup
    {
        double sampleRate = 44100.0;
        int numChannels = 2;
        int blockSize = 512;
        bool keepLatency = false;
        bool integerOutput = true; // count what the writer will clip at full scale
        bool measureInput = true;  // the input's peaks and loudness
        std::optional<double> truePeakCeilingDb;
        Bs1770Meter* alsoMeasure = nullptr; // fed the output as well, e.g. an album's meter
        bool keepOutput = false;            // hand the output back in Result::output

        // The output as a lean render with the same settings made it (limiter included):
        // taken instead of running the processor again; the linear path still runs.
        const std::vector<std::vector<float>>* madeOutput = nullptr;
        std::optional<TruePeakLimiter::Figures> madeLimiter; // what the limiter took in it
        std::uint64_t madeZeroGuardHeldSamples = 0;          // and what Zero Guard held
        float madeZeroGuardLargestHeld = 0.0f;
    };

    /** Where the input comes from: `read` fills up to n frames and returns how many. */
    struct Source
    {
        std::function<int (float* const*, int)> read;
        std::int64_t statedLength = -1;
    };

    struct Result
    {
        float inputSamplePeak = 0.0f;
        float inputTruePeak = 0.0f;
        float inputReconstructedPeak = 0.0f;
        float outputSamplePeak = 0.0f;
        float outputTruePeak = 0.0f;
        float outputReconstructedPeak = 0.0f;
        std::optional<TruePeakLimiter::Figures> limiter;
        std::vector<std::vector<float>> output; // with keepOutput
        LoudnessMeter::Figures inputLoudness, outputLoudness;
        std::int64_t changedSamples = 0;
        std::int64_t totalSamples = 0;
        double peakGainReductionDb = 0.0;
        std::int64_t inputLength = 0;
        std::int64_t outputLength = 0;
        std::int64_t samplesBeyondFullScale = 0;
        std::int64_t deltaSamplesBeyondFullScale = 0; // what an integer delta file could not hold
        std::int64_t nonFiniteInputSamples = 0;
        std::uint64_t zeroGuardHeldSamples = 0; // samples Zero Guard held at its limit
        float zeroGuardLargestHeld = 0.0f;      // the largest magnitude it held down
    };

    /** Both processors must hold the same settings; they are prepared here. */
    OfflineRenderer (HalvornAudioProcessor& processor, HalvornAudioProcessor& linearPath, const Setup& setup);

    /** A lean render: no linear path, no peaks, no clipping figures, no delta. */
    OfflineRenderer (HalvornAudioProcessor& processor, const Setup& setup);

    /** Renders all of the reader into the writer, when there is one, and the difference
        between the output and the linear path into the delta writer, when there is one.
        `progress` gets the fraction done after each block, when the input's length is
        known; a set `stopRequested` ends the render with an interrupted RenderError.
    */
    Result render (AudioFileReader& reader,
                   AudioFileWriter* writer,
                   AudioFileWriter* delta,
                   const std::function<void (double)>& progress,
                   const std::atomic<bool>& stopRequested);

    Result render (const Source& source,
                   AudioFileWriter* writer,
                   AudioFileWriter* delta,
                   const std::function<void (double)>& progress,
                   const std::atomic<bool>& stopRequested);

private:
    HalvornAudioProcessor& processor;
    HalvornAudioProcessor* linearPath;
    Setup setup;
};
}
