#pragma once

#include <cstdint>
#include <vector>

namespace halvorn
{
/** What clipping did to a stream, found by comparing the processor's output with its
    linear path: the same chain, sample for sample, with nothing clipped (see
    OfflineRenderer for how that path is rendered exactly).

    - Changed samples: output samples (counted per channel) that differ from the linear
      path by more than changeThreshold, one step of a 16-bit file. The curve's work
      spreads through the down-sampling filters, so the samples next to a clipped peak
      count as well when the change reaching them is that large. Zero Guard counts too
      where it acts, since the linear path never reaches it.
    - Peak gain reduction: the most, in dB, by which the output's peak fell below the
      linear path's peak within any 1 ms window of one channel. Peaks over a window,
      rather than single samples, keep zero crossings (where the ratio of two small
      numbers means nothing) out of the figure. Windows whose unclipped peak is below
      -120 dBFS (a filter's tail dying away) are left out as well: there the two outputs
      differ by rounding alone.
*/
class ClippingAnalysis
{
public:
    static constexpr float changeThreshold = 1.0f / 32768.0f;
    static constexpr float quietestWindow = 1.0e-6f; // -120 dBFS

    ClippingAnalysis (double sampleRate, int numChannels);

    void process (const float* const* output, const float* const* linear, int numSamples);

    /** Closes the last, shorter window. */
    void finish();

    std::int64_t getChangedSamples() const noexcept { return changedSamples; }
    std::int64_t getTotalSamples() const noexcept { return totalSamples; }
    double getPeakGainReductionDb() const noexcept { return peakGainReductionDb; }

private:
    struct Window
    {
        float outputPeak = 0.0f;
        float linearPeak = 0.0f;
    };

    void closeWindows();

    int windowLength;
    int windowFill = 0;
    std::vector<Window> windows;
    std::int64_t changedSamples = 0;
    std::int64_t totalSamples = 0;
    double peakGainReductionDb = 0.0;
};
}
