#include "dsp/SteadyGainStages.h"

#include "dsp/LanePath.h"
#include "dsp/Lanes.h"
#include "dsp/OutOfLine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if HALVORN_DSP_AVX2
#include <immintrin.h>
#endif

// The forms that the processor does not choose are kept out of line (HALVORN_OUT_OF_LINE),
// so that the public functions, which run on every block, only pick one and jump to it.

namespace halvorn
{
namespace SteadyGainStages
{
    namespace
    {
        constexpr float largest = std::numeric_limits<float>::max();

#if HALVORN_DSP_AVX2
        // The path is fixed for the life of the process (LanePath.h), so it is asked once,
        // when the library is loaded: a call on every block would also make the functions
        // below save their arguments around it.
        const bool avx2Chosen = lanes::runsAvx2Forms (lanes::chosenPath());
#endif

        // Peaks, counts and largest values are maxima and sums, so which lanes see which
        // samples changes none of them.

        // Four lanes, then a scalar loop for what is left of each channel. The lanes are
        // shared by every channel: the peak is one maximum over all of them, so the channels
        // share one set of lanes and one reduction.
        HALVORN_OUT_OF_LINE void scaleInputLanes (float* const* channels, int numChannels, int start, int length, float gain, float& peak) noexcept
        {
            using namespace halvorn::lanes;

            const Float4 gain4 = broadcast (gain);
            const Float4 largest4 = broadcast (largest);
            const Float4 zero = broadcast (0.0f);
            Float4 peak4 = broadcast (peak);
            const int vectorLength = length - length % 4;

            for (int channel = 0; channel < numChannels; ++channel)
            {
                float* const samples = channels[channel] + start;

                for (int i = 0; i < vectorLength; i += 4)
                {
                    const Float4 x = mul (gain4, load (samples + i));
                    const Float4 magnitude = abs (x);

                    // NaN compares false, so this is "finite"; the others take part in the peak as zero.
                    const Mask4 finite = lessOrEqual (magnitude, largest4);
                    peak4 = maxOrSecond (select (finite, magnitude, zero), peak4);
                    store (samples + i, x);
                }
            }

            float lanes[4];
            store (lanes, peak4);

            for (const auto lane : lanes)
                if (lane > peak)
                    peak = lane;

            for (int channel = 0; channel < numChannels; ++channel)
            {
                float* const samples = channels[channel] + start;

                for (int i = vectorLength; i < length; ++i)
                {
                    const auto x = gain * samples[i];
                    const auto magnitude = std::abs (x);

                    if (magnitude > peak && magnitude <= largest)
                        peak = magnitude;

                    samples[i] = x;
                }
            }
        }

        // How many lanes a comparison's four mask bits set.
        constexpr std::uint8_t lanesSet[16] = { 0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4 };

        // The output stage's groups of four; the two switches are template arguments so that
        // the loop tests neither. Returns how many samples of each channel it took.
        template <bool zeroGuard, bool compensate>
        int finishOutputGroupsOf4 (float* const* channels, int numChannels, int start, int length, const Output& stage, float& peak,
                                   std::uint64_t& held, float& largestHeld) noexcept
        {
            using namespace halvorn::lanes;

            Float4 largest4 = broadcast (0.0f);
            const Float4 trim4 = broadcast (stage.trimGain);
            const Float4 limit4 = broadcast (stage.limit);
            const Float4 negativeLimit4 = broadcast (-stage.limit);
            const Float4 divisor4 = broadcast (stage.compensationDivisor);
            const Float4 output4 = broadcast (stage.outputGain);
            Float4 peak4 = broadcast (peak);
            const int vectorLength = length - length % 4;
            std::uint64_t heldHere = 0;

            for (int channel = 0; channel < numChannels; ++channel)
            {
                float* const samples = channels[channel] + start;

                for (int i = 0; i < vectorLength; i += 4)
                {
                    Float4 x = mul (trim4, load (samples + i));

                    // (limit < x ? limit : x), then (-limit > x ? -limit : x): a NaN passes through
                    // both, as it passes the two comparisons of the sample loop.
                    if (zeroGuard)
                    {
                        const Float4 magnitude = abs (x);
                        heldHere += lanesSet[bits (greaterThan (magnitude, limit4))];
                        largest4 = maxOrSecond (magnitude, largest4);
                        x = maxOrSecond (negativeLimit4, minOrSecond (limit4, x));
                    }

                    // (|x| > peak ? |x| : peak): a NaN never becomes the peak.
                    peak4 = maxOrSecond (abs (x), peak4);

                    if (compensate)
                        x = div (x, divisor4);

                    store (samples + i, mul (x, output4));
                }
            }

            float lanes[4];
            store (lanes, peak4);

            for (const auto lane : lanes)
                if (lane > peak)
                    peak = lane;

            // Only magnitudes above the limit count for the largest held: with any held, the
            // largest magnitude of all is one of them.
            if (heldHere > 0)
            {
                store (lanes, largest4);

                for (const auto lane : lanes)
                    largestHeld = std::max (largestHeld, lane);
            }

            held += heldHere;
            return vectorLength;
        }

        HALVORN_OUT_OF_LINE void finishOutputLanes (float* const* channels, int numChannels, int start, int length, const Output& stage, float& peak,
                                                    ZeroGuardActivity& guard) noexcept
        {
            std::uint64_t held = 0;
            float largestHeld = 0.0f;
            const auto groups = stage.zeroGuard ? (stage.compensate ? finishOutputGroupsOf4<true, true> : finishOutputGroupsOf4<true, false>)
                                                : (stage.compensate ? finishOutputGroupsOf4<false, true> : finishOutputGroupsOf4<false, false>);
            const int vectorLength = groups (channels, numChannels, start, length, stage, peak, held, largestHeld);

            for (int channel = 0; channel < numChannels; ++channel)
            {
                float* const samples = channels[channel] + start;

                for (int i = vectorLength; i < length; ++i)
                {
                    auto x = stage.trimGain * samples[i];

                    if (stage.zeroGuard && std::abs (x) > stage.limit)
                    {
                        ++held;
                        largestHeld = std::max (largestHeld, std::abs (x));
                        x = x > 0.0f ? stage.limit : -stage.limit;
                    }

                    const auto magnitude = std::abs (x);

                    if (magnitude > peak)
                        peak = magnitude;

                    if (stage.compensate)
                        x = x / stage.compensationDivisor;

                    samples[i] = x * stage.outputGain;
                }
            }

            guard.heldSamples += held;
            guard.largestHeld = std::max (guard.largestHeld, largestHeld);
        }

#if HALVORN_DSP_AVX2
#define HALVORN_STAGES_AVX2 __attribute__ ((target ("avx2")))

        // The four-lane forms with eight lanes, with the same single-precision operations on
        // the same operands in the same order (max and min keep their second operand on NaN
        // here too). The last group of a stretch that is not a whole eight is loaded and
        // stored through a mask, so there is no scalar tail: the lanes past the end read as
        // +0.0, which raises no peak, holds nothing and is never written back.

        // The largest of eight lanes, none of them NaN.
        HALVORN_STAGES_AVX2 inline float largestLane (__m256 v) noexcept
        {
            __m128 m = _mm_max_ps (_mm256_castps256_ps128 (v), _mm256_extractf128_ps (v, 1));
            m = _mm_max_ps (m, _mm_movehl_ps (m, m));
            return _mm_cvtss_f32 (_mm_max_ss (m, _mm_shuffle_ps (m, m, 1)));
        }

        HALVORN_STAGES_AVX2 inline __m256 magnitudeOf (__m256 x) noexcept
        {
            return _mm256_andnot_ps (_mm256_set1_ps (-0.0f), x);
        }

        // A group of eight samples: whole, or only the lanes that `mask` selects.
        struct WholeGroup
        {
            HALVORN_STAGES_AVX2 __m256 load (const float* samples) const noexcept { return _mm256_loadu_ps (samples); }
            HALVORN_STAGES_AVX2 void store (float* samples, __m256 x) const noexcept { _mm256_storeu_ps (samples, x); }
        };

        struct PartialGroup
        {
            __m256i mask;
            HALVORN_STAGES_AVX2 __m256 load (const float* samples) const noexcept { return _mm256_maskload_ps (samples, mask); }
            HALVORN_STAGES_AVX2 void store (float* samples, __m256 x) const noexcept { _mm256_maskstore_ps (samples, mask, x); }
        };

        // Calls group (samples + i, whole or partial) over every group of eight of each
        // channel's stretch.
        template <typename Group>
        HALVORN_STAGES_AVX2 inline void forEachGroup (float* const* channels, int numChannels, int start, int length, Group&& group) noexcept
        {
            const int wholeLength = length - length % 8;
            const PartialGroup last { _mm256_cmpgt_epi32 (_mm256_set1_epi32 (length % 8), _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7)) };

            for (int channel = 0; channel < numChannels; ++channel)
            {
                float* const samples = channels[channel] + start;

                for (int i = 0; i < wholeLength; i += 8)
                    group (samples + i, WholeGroup {});

                if (wholeLength < length)
                    group (samples + wholeLength, last);
            }
        }

        HALVORN_STAGES_AVX2 void scaleInputAvx2 (float* const* channels, int numChannels, int start, int length, float gain,
                                                 float& peak) noexcept
        {
            const __m256 gain8 = _mm256_set1_ps (gain);
            const __m256 largest8 = _mm256_set1_ps (largest);
            __m256 peak8 = _mm256_set1_ps (peak);

            forEachGroup (channels, numChannels, start, length, [&] (float* samples, const auto& group) HALVORN_STAGES_AVX2 {
                const __m256 x = _mm256_mul_ps (gain8, group.load (samples));
                const __m256 magnitude = magnitudeOf (x);
                const __m256 finite = _mm256_cmp_ps (magnitude, largest8, _CMP_LE_OQ);
                peak8 = _mm256_max_ps (_mm256_and_ps (finite, magnitude), peak8);
                group.store (samples, x);
            });

            const float lane = largestLane (peak8);

            if (lane > peak)
                peak = lane;
        }

        template <bool zeroGuard, bool compensate>
        HALVORN_STAGES_AVX2 void finishOutputAvx2 (float* const* channels, int numChannels, int start, int length, const Output& stage,
                                                   float& peak, ZeroGuardActivity& guard) noexcept
        {
            const __m256 trim8 = _mm256_set1_ps (stage.trimGain);
            const __m256 limit8 = _mm256_set1_ps (stage.limit);
            const __m256 negativeLimit8 = _mm256_set1_ps (-stage.limit);
            const __m256 divisor8 = _mm256_set1_ps (stage.compensationDivisor);
            const __m256 output8 = _mm256_set1_ps (stage.outputGain);
            __m256 peak8 = _mm256_set1_ps (peak);
            __m256 largest8 = _mm256_setzero_ps();

            // Each lane counts its own held samples: a true comparison is all ones, -1.
            __m256i held8 = _mm256_setzero_si256();

            forEachGroup (channels, numChannels, start, length, [&] (float* samples, const auto& group) HALVORN_STAGES_AVX2 {
                __m256 x = _mm256_mul_ps (trim8, group.load (samples));

                if (zeroGuard)
                {
                    const __m256 magnitude = magnitudeOf (x);
                    held8 = _mm256_sub_epi32 (held8, _mm256_castps_si256 (_mm256_cmp_ps (magnitude, limit8, _CMP_GT_OQ)));
                    largest8 = _mm256_max_ps (magnitude, largest8);
                    x = _mm256_max_ps (negativeLimit8, _mm256_min_ps (limit8, x));
                }

                peak8 = _mm256_max_ps (magnitudeOf (x), peak8);

                if (compensate)
                    x = _mm256_div_ps (x, divisor8);

                group.store (samples, _mm256_mul_ps (x, output8));
            });

            const float lane = largestLane (peak8);

            if (lane > peak)
                peak = lane;

            // Below the knee nothing is held, and one test says so.
            if (zeroGuard && ! _mm256_testz_si256 (held8, held8))
            {
                std::uint32_t counts[8];
                _mm256_storeu_si256 (reinterpret_cast<__m256i*> (counts), held8);

                for (const auto count : counts)
                    guard.heldSamples += count;

                guard.largestHeld = std::max (guard.largestHeld, largestLane (largest8));
            }
        }
#endif
    }

    void scaleInput (float* const* channels, int numChannels, int start, int length, float gain, float& peak) noexcept
    {
#if HALVORN_DSP_AVX2
        if (avx2Chosen)
            return scaleInputAvx2 (channels, numChannels, start, length, gain, peak);
#endif
        scaleInputLanes (channels, numChannels, start, length, gain, peak);
    }

    void scaleInput (float* samples, int numSamples, float gain, float& peak) noexcept
    {
        scaleInput (&samples, 1, 0, numSamples, gain, peak);
    }

    void finishOutput (float* const* channels, int numChannels, int start, int length, const Output& stage, float& peak,
                       ZeroGuardActivity& guard) noexcept
    {
#if HALVORN_DSP_AVX2
        if (avx2Chosen)
        {
            const auto avx2 = stage.zeroGuard ? (stage.compensate ? finishOutputAvx2<true, true> : finishOutputAvx2<true, false>)
                                              : (stage.compensate ? finishOutputAvx2<false, true> : finishOutputAvx2<false, false>);
            return avx2 (channels, numChannels, start, length, stage, peak, guard);
        }
#endif
        finishOutputLanes (channels, numChannels, start, length, stage, peak, guard);
    }

    void finishOutput (float* samples, int numSamples, const Output& stage, float& peak, ZeroGuardActivity& guard) noexcept
    {
        finishOutput (&samples, 1, 0, numSamples, stage, peak, guard);
    }

#if HALVORN_DSP_AVX2
    // How many of the samples, from the first, are known to be +0.0 from whole groups of 64
    // (-1: a group holds something else).
    HALVORN_STAGES_AVX2 int positiveZeroGroupsAvx2 (const float* samples, int numSamples) noexcept
    {
        const auto* words = reinterpret_cast<const __m256i*> (samples);
        int i = 0;

        for (; i + 64 <= numSamples; i += 64, words += 8)
        {
            const __m256i a = _mm256_or_si256 (_mm256_loadu_si256 (words), _mm256_loadu_si256 (words + 1));
            const __m256i b = _mm256_or_si256 (_mm256_loadu_si256 (words + 2), _mm256_loadu_si256 (words + 3));
            const __m256i c = _mm256_or_si256 (_mm256_loadu_si256 (words + 4), _mm256_loadu_si256 (words + 5));
            const __m256i d = _mm256_or_si256 (_mm256_loadu_si256 (words + 6), _mm256_loadu_si256 (words + 7));
            const __m256i any = _mm256_or_si256 (_mm256_or_si256 (a, b), _mm256_or_si256 (c, d));

            if (! _mm256_testz_si256 (any, any))
                return -1;
        }

        return i;
    }
#endif

    bool isPositiveZero (const float* samples, int numSamples) noexcept
    {
        int i = 0;

#if HALVORN_DSP_AVX2
        if (avx2Chosen)
        {
            i = positiveZeroGroupsAvx2 (samples, numSamples);

            if (i < 0)
                return false;
        }
#endif

#if HALVORN_DSP_SSE2
        // Silence is checked on every block, so the check is as cheap as it can be: the
        // bits of 32 samples (64 with AVX2, above) are or-ed in four independent chains and
        // tested once. Music shows within the first group and costs one such test.
        const __m128i zero = _mm_setzero_si128();
        const auto bitsAt = [samples] (int at) { return _mm_loadu_si128 (reinterpret_cast<const __m128i*> (samples + at)); };

        for (; i + 32 <= numSamples; i += 32)
        {
            const __m128i a = _mm_or_si128 (bitsAt (i), bitsAt (i + 4));
            const __m128i b = _mm_or_si128 (bitsAt (i + 8), bitsAt (i + 12));
            const __m128i c = _mm_or_si128 (bitsAt (i + 16), bitsAt (i + 20));
            const __m128i d = _mm_or_si128 (bitsAt (i + 24), bitsAt (i + 28));
            const __m128i any = _mm_or_si128 (_mm_or_si128 (a, b), _mm_or_si128 (c, d));

            if (_mm_movemask_epi8 (_mm_cmpeq_epi32 (any, zero)) != 0xffff)
                return false;
        }
#endif

        std::uint32_t any = 0;

        for (; i + 4 <= numSamples && any == 0; i += 4)
        {
            std::uint32_t word[4];
            std::memcpy (word, samples + i, sizeof (word));
            any |= word[0] | word[1] | word[2] | word[3];
        }

        for (; i < numSamples && any == 0; ++i)
        {
            std::uint32_t word;
            std::memcpy (&word, samples + i, sizeof (word));
            any |= word;
        }

        return any == 0;
    }
}
}
