#pragma once

#include <array>
#include <vector>

namespace halvorn
{
/** Sample peak and true peak of a stream, over all its channels.

    The true peak is the largest magnitude of the signal reconstructed at four times its
    rate, the way loudness meters find the peaks a converter will produce between the
    samples. Each of the three in-between points is a windowed-sinc interpolation over
    the 24 nearest samples (Kaiser window, beta 7: flat within 0.01 dB up to 0.4 times
    the sample rate). The fourth point is the sample itself, so the true peak is never
    below the sample peak.

    Samples that are not finite numbers count as zero, so the peaks are those of the rest.

    Feed the blocks with process() and call finish() once at the end: the interpolation
    looks 12 samples ahead, so the peaks between the last samples are only measured then.
*/
class TruePeakMeter
{
public:
    static constexpr int oversampling = 4;
    static constexpr int tapsPerPhase = 24;

    explicit TruePeakMeter (int numChannels);

    void process (const float* const* channels, int numSamples);
    void finish();

    /** Linear magnitudes. */
    float getSamplePeak() const noexcept { return samplePeak; }
    float getTruePeak() const noexcept { return truePeak; }

private:
    static constexpr int lookAhead = tapsPerPhase / 2;

    void push (int channel, float sample);

    // Twice the window, so that the latest tapsPerPhase samples always lie side by side.
    struct History
    {
        std::array<float, 2 * tapsPerPhase> samples {};
        int next = 0;
    };

    std::array<std::array<float, tapsPerPhase>, oversampling - 1> phases {};
    std::vector<History> histories;
    float samplePeak = 0.0f;
    float truePeak = 0.0f;
    bool finished = false;
};
}
