#pragma once

#include "render/PeakInterpolator.h"

#include <vector>

namespace halvorn
{
/** The peaks of a stream, over all its channels: the sample peak and two figures for the
    peaks a converter makes between the samples.

    - The true peak, as ITU-R BS.1770-4 defines it (Annex 2) and loudness meters report
      it: the signal interpolated at four times its rate below 96 kHz (twice below
      192 kHz, not at all above) by a 48-tap low-pass filter, 12 taps per phase. A short
      filter like this one reads a little low on material with much energy close to half
      the sample rate, such as hard-clipped peaks.
    - The reconstructed peak: the signal reconstructed at 16 times its rate in two steps
      (TwoStageReconstruction: a 192-tap halfway filter, Kaiser beta 4, then 16 taps per
      phase at twice the rate), within 0.01 dB of an ideal band-limited reconstruction on
      tones up to 0.45 of the sample rate and within 0.06 dB on material hard-clipped by
      6 to 15 dB: what the true-peak limiter holds under its ceiling.

    Samples that are not finite numbers count as zero, so the peaks are those of the rest.

    Feed the blocks with process() and call finish() once at the end: the interpolation
    looks ahead, so the peaks between the last samples are only measured then.
*/
class TruePeakMeter
{
public:
    TruePeakMeter (int numChannels, double sampleRate);

    /** The interpolators the figures use, for the limiter and for tests. */
    static PeakInterpolator makeTruePeakInterpolator (double sampleRate);
    static TwoStageReconstruction makeReconstruction();

    void process (const float* const* channels, int numSamples);
    void finish();

    /** Linear magnitudes. */
    float getSamplePeak() const noexcept { return samplePeak; }
    float getTruePeak() const noexcept { return truePeak; }
    float getReconstructedPeak() const noexcept { return reconstructedPeak; }

private:
    void scan();

    PeakInterpolator bs1770;
    TwoStageReconstruction reconstruction;
    int lookBehind, lookAhead;
    std::vector<std::vector<float>> buffers; // lookBehind samples of history, then the new ones
    std::vector<float> grid;
    float samplePeak = 0.0f;
    float truePeak = 0.0f;
    float reconstructedPeak = 0.0f;
    bool finished = false;
};
}
