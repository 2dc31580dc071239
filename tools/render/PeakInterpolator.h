#pragma once

#include <vector>

namespace halvorn
{
/** Band-limited interpolation of a sampled signal between its samples, for peak meters
    and the true-peak limiter: a windowed-sinc (Kaiser) polyphase filter that gives
    `factor` points per sample interval, the first of them the sample itself.

    It reads a plain array of samples: a point between samples n and n + 1 needs the
    `lookBehind()` samples before n and the `lookAhead()` samples after it, which the
    caller provides (zeros past either end of a stream).
*/
class PeakInterpolator
{
public:
    /** The coarse estimate of a segment (its two samples and the reconstruction halfway
        between them) is at least this share of the segment's peak for any signal below
        half the sample rate: at half the rate, a grid of two points per sample can miss
        the crest by an eighth of a cycle, cos (pi / 4) = 0.707.
    */
    static constexpr float coarseShare = 0.7f;

    /** The same for a grid of four points per sample (BS.1770's at 4x): it can miss the
        crest of a tone at half the rate by a sixteenth of a cycle, cos (pi / 8) = 0.92,
        and its short filter droops by up to 0.5 dB at 0.45 of the rate.
    */
    static constexpr float fourPointShare = 0.8f;

    PeakInterpolator (int factor, int halfWidth, double kaiserBeta);

    int getFactor() const noexcept { return factor; }
    int lookBehind() const noexcept { return halfWidth - 1; }
    int lookAhead() const noexcept { return halfWidth; }

    /** The largest magnitude of the reconstruction over [n, n + 1): the sample at n and
        the factor - 1 points after it. `at` points to sample n.
    */
    float segmentPeak (const float* at) const noexcept;

    /** segmentPeak() for `count` segments from `at` on, into `peaks`; but where the coarse
        estimate lies below `threshold`, the coarse estimate, which is cheaper by far. A
        caller that only needs peaks above some level L passes coarseShare * L.
    */
    void segmentPeaks (const float* at, int count, float threshold, float* peaks) const;

    /** The same, with the coarse estimate of each segment given by the caller (such as a
        shorter filter's gridPeaks() at 4x, which can stand in for it at fourPointShare).
        Where it is at the threshold or above, the segment's peak is this interpolator's
        alone, so another filter's overshoot never shows in it.
    */
    void segmentPeaks (const float* at, int count, float threshold, float* peaks, const float* coarse) const;

    /** segmentPeak() for `count` segments from `at` on, computed phase by phase across the
        run, which keeps every lane busy even where the factor is small.
    */
    void gridPeaks (const float* at, int count, float* peaks) const;

private:
    template <int lanes>
    float peakWithLanes (const float* at) const noexcept;

    int factor, halfWidth, lanes;
    std::vector<float> coefficients;           // tap by tap, `lanes` phases each (unused ones zero)
    std::vector<float> halfway;                // the taps of the point halfway between two samples
    std::vector<std::vector<float>> phaseTaps; // tap by tap, one phase after another
    mutable std::vector<float> midpoints, sums;
};
}
