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
        half the sample rate: a grid of twice the Nyquist rate misses a crest by at most an
        eighth of a cycle of the highest frequency, cos (pi / 4) = 0.707. A shorter filter's
        points are no such bound, since it can hide what lies close to half the rate.
    */
    static constexpr float coarseShare = 0.7f;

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

    /** The same, but where the coarse estimate is already at `enough` or above, the coarse
        estimate too: for a caller to whom any value above `enough` says all it needs.
    */
    void segmentPeaks (const float* at, int count, float threshold, float enough, float* peaks) const;

    /** The largest magnitude of the reconstruction over `count` segments from `at` on, and
        at least `atLeast`: the run's coarse estimates, being points of the reconstruction,
        raise the bar before any segment gets the full reconstruction.
    */
    float largestPeak (const float* at, int count, float atLeast) const;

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
    mutable std::vector<float> midpoints, sums, coarsePeaks;
};
}
