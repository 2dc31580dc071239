#pragma once

#include <cstdint>
#include <vector>

namespace halvorn
{
/** Holds a whole programme under a ceiling on its reconstructed peak (the 16x
    reconstruction of TruePeakMeter) and on its BS.1770 true peak, whichever is higher
    (on clipped material the standard's short filter can read above the reconstruction),
    by a smooth gain and nothing else: no sample is
    shaped on its own, both channels get the same gain, and the output stays lined up with
    the input, as the limiter sees the whole programme at once and so looks ahead for free.

    - Each sample interval gets the gain that would bring its reconstructed peak to the
      ceiling (1 where it is below). The gain curve is the smallest of these within the
      attack time either side of each sample, averaged over the same span, which never
      exceeds the gain any interval needs and ramps down over twice the attack time; it
      then rises back to 1 no faster than the release time allows.
    - The limited signal is measured again, and where an interval still exceeds the
      ceiling (the gain is not quite constant over the interpolation filter's span), its
      gain is lowered by the excess and the curve made again, until none does; after a
      few passes, the gain of every sample its reconstruction reads is lowered instead
      (at very low rates the neighbours can hold a segment over whatever its own gain).
    - The ceiling it works to lies 0.15 dB below the one asked for, and it checks against
      0.12 dB below. That leaves room for the rounding and dither of integer output, and
      for meters that read clipped material a little higher than a band-limited
      reconstruction does (ffmpeg's ebur128 filter reads up to about 0.1 dB above it).
*/
class TruePeakLimiter
{
public:
    struct Figures
    {
        double largestReductionDb = 0.0;     // positive: how far the gain went down
        std::int64_t largestReductionAt = 0; // the sample where it did
        std::int64_t affectedSamples = 0;    // samples (over all channels) whose gain is below 1
        std::int64_t totalSamples = 0;
    };

    static constexpr double attackSeconds = 0.001;
    static constexpr double releaseSeconds = 0.05;
    static constexpr double aimBelowDb = 0.15;
    static constexpr double checkBelowDb = 0.12;

    TruePeakLimiter (double sampleRate, double ceilingDb);

    /** Limits the channels, each as long as the others, in place. */
    Figures process (std::vector<std::vector<float>>& channels) const;

private:
    double sampleRate;
    double ceilingDb;
};
}
