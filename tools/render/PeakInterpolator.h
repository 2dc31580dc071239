#pragma once

#include <vector>

namespace halvorn
{
/** Band-limited interpolation of a sampled signal between its samples, for the BS.1770
    true-peak meter: a windowed-sinc (Kaiser) polyphase filter that gives `factor` points
    per sample interval, the first of them the sample itself.

    It reads a plain array of samples: a point between samples n and n + 1 needs the
    `lookBehind()` samples before n and the `lookAhead()` samples after it, which the
    caller provides (zeros past either end of a stream).
*/
class PeakInterpolator
{
public:
    PeakInterpolator (int factor, int halfWidth, double kaiserBeta);

    int getFactor() const noexcept { return factor; }
    int lookBehind() const noexcept { return halfWidth - 1; }
    int lookAhead() const noexcept { return halfWidth; }

    /** The largest magnitude of the points over [n, n + 1) for `count` segments from `at`
        on: the sample at n and the factor - 1 points after it, computed phase by phase
        across the run, which keeps every lane busy even where the factor is small.
    */
    void gridPeaks (const float* at, int count, float* peaks) const;

private:
    int factor, halfWidth;
    std::vector<std::vector<float>> phaseTaps; // tap by tap, one phase after another
    mutable std::vector<float> sums;
};

/** The peaks of a 16x band-limited reconstruction made in two steps: a long windowed-sinc
    filter gives the point halfway between each two samples, and a short one interpolates
    that twice-the-rate signal by 8. At twice the rate the signal fills only half the band,
    so the second filter has the room of a whole half band to fall off in, and a few taps
    reach the accuracy the long filter needed all its taps for at 16 phases. The long
    filter, left with one phase to compute, can afford to be longer still, which is what
    heavily clipped material (much energy close to half the rate) needs to read right.

    It reads a plain array of samples, as PeakInterpolator does: a segment n needs the
    `lookBehind()` samples before n and the `lookAhead()` samples after it.
*/
class TwoStageReconstruction
{
public:
    /** The coarse estimate of a segment (its two samples and the reconstruction halfway
        between them) is at least this share of the segment's peak for any signal below
        half the sample rate: a grid of twice the Nyquist rate misses a crest by at most an
        eighth of a cycle of the highest frequency, cos (pi / 4) = 0.707. A shorter filter's
        points are no such bound, since it can hide what lies close to half the rate.
    */
    static constexpr float coarseShare = 0.7f;

    TwoStageReconstruction (int longHalfWidth, double longBeta, int shortHalfWidth, double shortBeta);

    int getFactor() const noexcept { return 16; }
    int lookBehind() const noexcept { return longHalfWidth - 1 + shortHalfWidth / 2; }
    int lookAhead() const noexcept { return longHalfWidth + shortHalfWidth / 2; }

    /** The largest magnitude of the reconstruction over [n, n + 1) (the sample at n and
        the 15 points after it) for `count` segments from `at` on, into `peaks`; but where
        the coarse estimate (the two samples and the point halfway) lies below `threshold`
        or at `enough` and above, the coarse estimate, which is cheaper by far. A caller
        that only needs peaks above some level L passes coarseShare * L.
    */
    void segmentPeaks (const float* at, int count, float threshold, float enough, float* peaks) const;
    void segmentPeaks (const float* at, int count, float threshold, float* peaks) const;

    /** The largest magnitude of the reconstruction over `count` segments from `at` on, and
        at least `atLeast`: the run's coarse estimates, being points of the reconstruction,
        raise the bar before any segment gets the full reconstruction.
    */
    float largestPeak (const float* at, int count, float atLeast) const;

private:
    void makeMidpoints (const float* at, int count) const;
    float fullPeak (const float* at, int segment) const noexcept;

    int longHalfWidth, shortHalfWidth;
    std::vector<float> halfway;           // the long filter's taps of the point halfway
    std::vector<float> shortTaps;         // tap by tap, 8 phases each (the first the sample itself)
    mutable std::vector<float> midpoints; // shortHalfWidth / 2 before the run, and as many after
    mutable std::vector<float> coarsePeaks;
};
}
