/*
 * Estimates how high a signal rises between its samples, using windowed sinc interpolation.
 * makePhaseTaps designs the taps for both classes, and convolve and convolveSymmetric run them
 * across a block in AVX, SSE2 or scalar code, as build and processor allow. PeakInterpolator
 * measures an even grid of points from each sample on. TwoStageReconstruction first makes halfway
 * points with a long filter, then interpolates the resulting twice-the-rate signal with a short
 * one, only in segments whose coarse peak calls for it. segmentPeaks and largestPeak must fill
 * midpoints before fullPeak reads them, and callers supply readable samples on both sides of the
 * run.
 */
#include "render/PeakInterpolator.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define HALVORN_PEAKS_SSE2 1
#endif

// AVX for the longest convolution where the processor has it, chosen at run time; its sums
// are the SSE2 path's, lane for lane, so the figures are the same on every machine.
#if HALVORN_PEAKS_SSE2 && (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#include <immintrin.h>
#define HALVORN_PEAKS_AVX 1
#endif

namespace halvorn
{
namespace
{
    double besselI0 (double x)
    {
        // Sums the power series of the Bessel function, each term being the one before times (x /
        // 2k) squared. For x = 2 the terms run 1, 1, 0.25, 0.0278 and so on, towards about 2.2796.
        double sum = 1.0, term = 1.0;

        for (int k = 1; k < 60; ++k)
        {
            const auto factor = x / (2.0 * k);
            term *= factor * factor;
            sum += term;
        }

        return sum;
    }

    // Tap j weighs sample n - lookBehind + j; the point lies `fraction` of a sample after n.
    std::vector<double> makePhaseTaps (int halfWidth, double fraction, double beta)
    {
        // Tap halfWidth - 1 falls on sample n itself, with one more tap after it than before. For
        // halfWidth 2 and fraction 0.5 the distances are 1.5, 0.5, -0.5 and -1.5, the mirror
        // symmetry that convolveSymmetric relies on.
        const auto taps = 2 * halfWidth;
        std::vector<double> weights ((size_t) taps);
        double sum = 0.0;

        for (int j = 0; j < taps; ++j)
        {
            const auto distance = fraction + (halfWidth - 1) - j;
            const auto x = M_PI * distance;
            const auto r = distance / halfWidth;
            // Kaiser window. At fraction 0 the last tap lies exactly halfWidth away, where the
            // window is cut to zero; the test also keeps the square root's argument positive.
            const auto window = std::abs (r) < 1.0 ? besselI0 (beta * std::sqrt (1.0 - r * r)) / besselI0 (beta) : 0.0;
            // The sinc is 0 / 0 at distance 0, which would give NaN, so its limit of 1 is put in.
            weights[(size_t) j] = (distance == 0.0 ? 1.0 : std::sin (x) / x) * window;
            sum += weights[(size_t) j];
        }

        // Unity gain at DC for each phase, so a constant signal shows no false overshoot.
        for (auto& w : weights)
            w /= sum;

        return weights;
    }

#if HALVORN_PEAKS_AVX
    bool processorHasAvx() noexcept
    {
        // The flag below is set during static initialization, when the compiler runtime's own CPU
        // detection may not have run yet, so it is started explicitly.
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx");
    }

    // Until this initializer has run the flag reads false, so a convolution called earlier from
    // another static initializer simply takes the SSE2 path.
    const bool avx = processorHasAvx();

    // convolve()'s first outputs, 32 at a time; returns how many it made.
    __attribute__ ((target ("avx"))) int convolveAvx (const float* source, const float* taps, int numTaps, int count, float* out) noexcept
    {
        int done = 0;

        for (; done + 32 <= count; done += 32)
        {
            auto a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps(), a2 = _mm256_setzero_ps(), a3 = _mm256_setzero_ps();
            const auto* s = source + done;

            for (int j = 0; j < numTaps; ++j, ++s)
            {
                const auto w = _mm256_set1_ps (taps[j]);
                // Multiply and add stay separate operations. A fused multiply-add would round once
                // instead of twice, and the last bits would no longer match the SSE2 sums.
                a0 = _mm256_add_ps (a0, _mm256_mul_ps (w, _mm256_loadu_ps (s)));
                a1 = _mm256_add_ps (a1, _mm256_mul_ps (w, _mm256_loadu_ps (s + 8)));
                a2 = _mm256_add_ps (a2, _mm256_mul_ps (w, _mm256_loadu_ps (s + 16)));
                a3 = _mm256_add_ps (a3, _mm256_mul_ps (w, _mm256_loadu_ps (s + 24)));
            }

            _mm256_storeu_ps (out + done, a0);
            _mm256_storeu_ps (out + done + 8, a1);
            _mm256_storeu_ps (out + done + 16, a2);
            _mm256_storeu_ps (out + done + 24, a3);
        }

        return done;
    }
#endif

    // out[i] = the sum over j of taps[j] * source[i + j], for i below count, each sum taken
    // tap by tap in order (the same figures as one pass over the run per tap).
    void convolve (const float* source, const float* taps, int numTaps, int count, float* out) noexcept
    {
        // Each path carries on where the wider one stopped. With AVX, a count of 120 gives 96
        // outputs there, 16 more from SSE2 and the last 8 from the scalar loop. Whichever path
        // runs, count + numTaps - 1 samples are read from source.
        int done = 0;

#if HALVORN_PEAKS_AVX
        if (avx)
            done = convolveAvx (source, taps, numTaps, count, out);
#endif

#if HALVORN_PEAKS_SSE2
        // Sixteen outputs at a time held in registers over all the taps: a load of the
        // signal per four multiply-adds, where a pass per tap over the run would also load
        // and store the sums each time.
        for (; done + 16 <= count; done += 16)
        {
            auto a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps(), a2 = _mm_setzero_ps(), a3 = _mm_setzero_ps();
            const auto* s = source + done;

            for (int j = 0; j < numTaps; ++j, ++s)
            {
                const auto w = _mm_set1_ps (taps[j]);
                a0 = _mm_add_ps (a0, _mm_mul_ps (w, _mm_loadu_ps (s)));
                a1 = _mm_add_ps (a1, _mm_mul_ps (w, _mm_loadu_ps (s + 4)));
                a2 = _mm_add_ps (a2, _mm_mul_ps (w, _mm_loadu_ps (s + 8)));
                a3 = _mm_add_ps (a3, _mm_mul_ps (w, _mm_loadu_ps (s + 12)));
            }

            _mm_storeu_ps (out + done, a0);
            _mm_storeu_ps (out + done + 4, a1);
            _mm_storeu_ps (out + done + 8, a2);
            _mm_storeu_ps (out + done + 12, a3);
        }
#endif

        for (; done < count; ++done)
        {
            auto sum = 0.0f;

            for (int j = 0; j < numTaps; ++j)
                sum += taps[j] * source[done + j];

            out[done] = sum;
        }
    }
}

namespace
{
    // convolve() for taps that read the same backwards (taps[j] == taps[numTaps - 1 - j],
    // numTaps even), given their first half: each weight multiplies the sum of the two
    // samples it applies to, one multiply for two taps.
#if HALVORN_PEAKS_AVX
    // convolveSymmetric()'s first outputs, 32 at a time; returns how many it made.
    __attribute__ ((target ("avx"))) int convolveSymmetricAvx (const float* source, const float* halfTaps, int numTaps, int count, float* out) noexcept
    {
        const auto half = numTaps / 2;
        int done = 0;

        for (; done + 32 <= count; done += 32)
        {
            auto a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps(), a2 = _mm256_setzero_ps(), a3 = _mm256_setzero_ps();
            const auto* s = source + done;
            // Points at the sample under the mirrored last tap and steps backwards as s steps
            // forwards. The lanes still run forwards, because each lane belongs to one output and
            // not to one tap, so nothing has to be reversed.
            const auto* r = source + done + numTaps - 1;

            for (int j = 0; j < half; ++j, ++s, --r)
            {
                const auto w = _mm256_set1_ps (halfTaps[j]);
                a0 = _mm256_add_ps (a0, _mm256_mul_ps (w, _mm256_add_ps (_mm256_loadu_ps (s), _mm256_loadu_ps (r))));
                a1 = _mm256_add_ps (a1, _mm256_mul_ps (w, _mm256_add_ps (_mm256_loadu_ps (s + 8), _mm256_loadu_ps (r + 8))));
                a2 = _mm256_add_ps (a2, _mm256_mul_ps (w, _mm256_add_ps (_mm256_loadu_ps (s + 16), _mm256_loadu_ps (r + 16))));
                a3 = _mm256_add_ps (a3, _mm256_mul_ps (w, _mm256_add_ps (_mm256_loadu_ps (s + 24), _mm256_loadu_ps (r + 24))));
            }

            _mm256_storeu_ps (out + done, a0);
            _mm256_storeu_ps (out + done + 8, a1);
            _mm256_storeu_ps (out + done + 16, a2);
            _mm256_storeu_ps (out + done + 24, a3);
        }

        return done;
    }
#endif

    void convolveSymmetric (const float* source, const float* halfTaps, int numTaps, int count, float* out) noexcept
    {
        // Only the first half of the taps is read, so a full symmetric set may be passed as well.
        // Samples are paired before multiplying, which rounds differently from convolve(), so the
        // two need not agree to the last bit.
        const auto half = numTaps / 2;
        int done = 0;

#if HALVORN_PEAKS_AVX
        if (avx)
            done = convolveSymmetricAvx (source, halfTaps, numTaps, count, out);
#endif

#if HALVORN_PEAKS_SSE2
        for (; done + 16 <= count; done += 16)
        {
            auto a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps(), a2 = _mm_setzero_ps(), a3 = _mm_setzero_ps();
            const auto* s = source + done;
            const auto* r = source + done + numTaps - 1;

            for (int j = 0; j < half; ++j, ++s, --r)
            {
                const auto w = _mm_set1_ps (halfTaps[j]);
                a0 = _mm_add_ps (a0, _mm_mul_ps (w, _mm_add_ps (_mm_loadu_ps (s), _mm_loadu_ps (r))));
                a1 = _mm_add_ps (a1, _mm_mul_ps (w, _mm_add_ps (_mm_loadu_ps (s + 4), _mm_loadu_ps (r + 4))));
                a2 = _mm_add_ps (a2, _mm_mul_ps (w, _mm_add_ps (_mm_loadu_ps (s + 8), _mm_loadu_ps (r + 8))));
                a3 = _mm_add_ps (a3, _mm_mul_ps (w, _mm_add_ps (_mm_loadu_ps (s + 12), _mm_loadu_ps (r + 12))));
            }

            _mm_storeu_ps (out + done, a0);
            _mm_storeu_ps (out + done + 4, a1);
            _mm_storeu_ps (out + done + 8, a2);
            _mm_storeu_ps (out + done + 12, a3);
        }
#endif

        for (; done < count; ++done)
        {
            auto sum = 0.0f;

            for (int j = 0; j < half; ++j)
                sum += halfTaps[j] * (source[done + j] + source[done + numTaps - 1 - j]);

            out[done] = sum;
        }
    }
}

PeakInterpolator::PeakInterpolator (int factorToUse, int halfWidthToUse, double beta)
    : factor (factorToUse),
      halfWidth (halfWidthToUse)
{
    assert (factor >= 1 && factor <= 16 && halfWidth >= 1);

    for (int p = 0; p < factor; ++p)
    {
        // Entry p holds the taps for the point p / factor after a sample; factor 4 gives 0, 0.25,
        // 0.5 and 0.75. Phase 0 has an entry too, which keeps index and phase number equal.
        phaseTaps.emplace_back();

        for (auto w : makePhaseTaps (halfWidth, (double) p / factor, beta))
            phaseTaps.back().push_back ((float) w);
    }
}

void PeakInterpolator::gridPeaks (const float* at, int count, float* peaks) const
{
    // An empty run leaves peaks untouched.
    if (count <= 0)
        return;

    for (int i = 0; i < count; ++i)
        peaks[i] = std::abs (at[i]);

    // Scratch kept between calls to avoid allocating each time. It is written although the method
    // is const, so calls on one object must not overlap.
    sums.resize ((size_t) count);
    auto* sum = sums.data();
    // Starts the window so that tap halfWidth - 1 meets at[i]. The caller must therefore have
    // halfWidth - 1 readable samples before the run and halfWidth after it.
    const auto* window = at - lookBehind();

    // Phase 0 is the sample itself; each other phase is one convolution across the run.
    for (int p = 1; p < factor; ++p)
    {
        convolve (window, phaseTaps[(size_t) p].data(), 2 * halfWidth, count, sum);

        for (int i = 0; i < count; ++i)
            peaks[i] = std::max (peaks[i], std::abs (sum[i]));
    }
}

TwoStageReconstruction::TwoStageReconstruction (int longHalfWidthToUse, double longBeta, int shortHalfWidthToUse, double shortBeta)
    : longHalfWidth (longHalfWidthToUse),
      shortHalfWidth (shortHalfWidthToUse)
{
    // An even short width lets makeMidpoints add half of it on each side, and the limit of 32 is
    // what fullPeak's fixed window can hold.
    assert (longHalfWidth >= 1 && shortHalfWidth >= 2 && shortHalfWidth <= 32 && shortHalfWidth % 2 == 0);

    for (auto w : makePhaseTaps (longHalfWidth, 0.5, longBeta))
        halfway.push_back ((float) w);

    const auto taps = 2 * shortHalfWidth;
    // The taps are interleaved by phase: entry j * 8 + q is tap j of phase q, so fullPeak can load
    // all 8 phases of one tap together.
    shortTaps.assign ((size_t) (taps * 8), 0.0f);
    // Phase 0 is a single 1 at the centre tap, so it returns the point of the twice-the-rate
    // signal exactly.
    shortTaps[(size_t) ((shortHalfWidth - 1) * 8)] = 1.0f;

    for (int q = 1; q < 8; ++q)
    {
        const auto weights = makePhaseTaps (shortHalfWidth, q / 8.0, shortBeta);

        for (int j = 0; j < taps; ++j)
            shortTaps[(size_t) (j * 8 + q)] = (float) weights[(size_t) j];
    }
}

void TwoStageReconstruction::makeMidpoints (const float* at, int count) const
{
    // The halfway points from shortHalfWidth / 2 before the run to as many after it.
    const auto extra = shortHalfWidth / 2;
    const auto total = count + 2 * extra;
    midpoints.resize ((size_t) total);
    // Makes midpoints[k] the point halfway between at[k - extra] and at[k - extra + 1]. With long
    // half width 32 and short 8, extra is 4 and the samples read run from at[-35] to at[count +
    // 35].
    const auto* first = at - extra - (longHalfWidth - 1);

    convolveSymmetric (first, halfway.data(), 2 * longHalfWidth, total, midpoints.data());
}

float TwoStageReconstruction::fullPeak (const float* at, int n) const noexcept
{
    // The twice-the-rate signal around the segment: its samples and the halfway points in
    // turn, from 2n - shortHalfWidth + 1 (a halfway point) on.
    constexpr int maxWindow = 2 * 32 + 1;
    float window[maxWindow];
    const auto length = 2 * shortHalfWidth + 1;
    // midpoints starts shortHalfWidth / 2 points before the run, so entry n is already the first
    // halfway point of this window. For the run's last segment the window ends on the last
    // midpoint made, so n must stay below count.
    const auto* mid = midpoints.data() + n;
    const auto* samples = at + n - shortHalfWidth / 2;

    for (int t = 0; t < length; t += 2)
        window[t] = mid[t / 2];

    for (int t = 1; t < length; t += 2)
        window[t] = samples[(t + 1) / 2];

    const auto taps = 2 * shortHalfWidth;
    const auto* c = shortTaps.data();

#if HALVORN_PEAKS_SSE2
    // The 8 phases of each of the segment's two halves in two registers each.
    auto a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps(), b0 = _mm_setzero_ps(), b1 = _mm_setzero_ps();

    for (int j = 0; j < taps; ++j, c += 8)
    {
        const auto c0 = _mm_loadu_ps (c), c1 = _mm_loadu_ps (c + 4);
        const auto first = _mm_set1_ps (window[j]), second = _mm_set1_ps (window[j + 1]);
        // The centre tap meets at[n] in the first sums and the halfway point after it in the
        // second, whose window is one step later. Together they give 16 points, from at[n] to
        // 15/16 of the way to at[n + 1]; that next sample is left to the callers' coarse peak.
        a0 = _mm_add_ps (a0, _mm_mul_ps (c0, first));
        a1 = _mm_add_ps (a1, _mm_mul_ps (c1, first));
        b0 = _mm_add_ps (b0, _mm_mul_ps (c0, second));
        b1 = _mm_add_ps (b1, _mm_mul_ps (c1, second));
    }

    const auto magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    auto m = _mm_max_ps (_mm_max_ps (_mm_and_ps (a0, magnitude), _mm_and_ps (a1, magnitude)),
                         _mm_max_ps (_mm_and_ps (b0, magnitude), _mm_and_ps (b1, magnitude)));
    // Swapping halves and then neighbours folds the four lanes together, so lane 0 ends up with
    // the largest of all 16 magnitudes.
    m = _mm_max_ps (m, _mm_shuffle_ps (m, m, _MM_SHUFFLE (1, 0, 3, 2)));
    m = _mm_max_ps (m, _mm_shuffle_ps (m, m, _MM_SHUFFLE (2, 3, 0, 1)));
    return _mm_cvtss_f32 (m);
#else
    float a[8] = {}, b[8] = {};

    for (int j = 0; j < taps; ++j, c += 8)
        for (int q = 0; q < 8; ++q)
        {
            a[q] += c[q] * window[j];
            b[q] += c[q] * window[j + 1];
        }

    float peak = 0.0f;

    for (int q = 0; q < 8; ++q)
        peak = std::max ({ peak, std::abs (a[q]), std::abs (b[q]) });

    return peak;
#endif
}

void TwoStageReconstruction::segmentPeaks (const float* at, int count, float threshold, float* peaks) const
{
    // With no finite upper limit, every finite coarse peak that reaches the threshold is refined.
    segmentPeaks (at, count, threshold, std::numeric_limits<float>::infinity(), peaks);
}

void TwoStageReconstruction::segmentPeaks (const float* at, int count, float threshold, float enough, float* peaks) const
{
    if (count <= 0)
        return;

    makeMidpoints (at, count);
    const auto* mid = midpoints.data() + shortHalfWidth / 2;

    for (int i = 0; i < count; ++i)
    {
        // The coarse peak takes both end samples and the halfway point, so at[count] is read for
        // the last segment.
        const auto coarse = std::max ({ std::abs (at[i]), std::abs (at[i + 1]), std::abs (mid[i]) });
        // Only a coarse peak from threshold up to, but not including, enough is refined. With 0.5
        // and 1.0, a coarse 0.4 or 1.2 is returned as it is, which may be below the true peak,
        // while 0.7 goes through fullPeak.
        peaks[i] = coarse < threshold || coarse >= enough ? coarse : std::max (coarse, fullPeak (at, i));
    }
}

float TwoStageReconstruction::largestPeak (const float* at, int count, float atLeast) const
{
    if (count <= 0)
        return atLeast;

    makeMidpoints (at, count);
    const auto* mid = midpoints.data() + shortHalfWidth / 2;
    coarsePeaks.resize ((size_t) count);

    for (int i = 0; i < count; ++i)
        coarsePeaks[(size_t) i] = std::max ({ std::abs (at[i]), std::abs (at[i + 1]), std::abs (mid[i]) });

    // Starting from the larger of atLeast and the best coarse peak sets the bar before any costly
    // refinement, so a high atLeast rules out more segments. The early return guarantees there is
    // an element to find.
    auto largest = std::max (atLeast, *std::max_element (coarsePeaks.begin(), coarsePeaks.end()));
    // Fixed before the loop, so which segments are refined does not depend on their order. A
    // segment below this share of the largest value is skipped, on the assumption that its full
    // peak could not exceed the result.
    const auto threshold = coarseShare * largest;

    for (int i = 0; i < count; ++i)
        if (coarsePeaks[(size_t) i] >= threshold)
            largest = std::max (largest, fullPeak (at, i));

    return largest;
}
}
