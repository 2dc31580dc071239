#include "dsp/SteadyGainStages.h"

#include "dsp/LanePath.h"
#include "dsp/Lanes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if HALVORN_DSP_AVX2
#include <immintrin.h>
#endif

namespace halvorn
{
namespace SteadyGainStages
{
    void scaleInput (float* const* channels, int numChannels, int start, int length, float gain, float& peak) noexcept
    {
        using namespace halvorn::lanes;

        constexpr float largest = std::numeric_limits<float>::max();
        const Float4 gain4 = broadcast (gain);
        const Float4 largest4 = broadcast (largest);
        const Float4 zero = broadcast (0.0f);
        Float4 peak4 = broadcast (peak);
        const int vectorLength = length - length % 4;

        // The peak is one maximum over every channel, so the channels share one set of
        // lanes and one reduction.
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

    void scaleInput (float* samples, int numSamples, float gain, float& peak) noexcept
    {
        scaleInput (&samples, 1, 0, numSamples, gain, peak);
    }

    void finishOutput (float* const* channels, int numChannels, int start, int length, const Output& stage, float& peak,
                       ZeroGuardActivity& guard) noexcept
    {
        using namespace halvorn::lanes;

        // How many lanes a comparison's four mask bits set.
        constexpr std::uint8_t lanesSet[16] = { 0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4 };
        Float4 largest4 = broadcast (0.0f);
        std::uint64_t held = 0;

        const Float4 trim4 = broadcast (stage.trimGain);
        const Float4 limit4 = broadcast (stage.limit);
        const Float4 negativeLimit4 = broadcast (-stage.limit);
        const Float4 divisor4 = broadcast (stage.compensationDivisor);
        const Float4 output4 = broadcast (stage.outputGain);
        Float4 peak4 = broadcast (peak);
        const int vectorLength = length - length % 4;

        // As in scaleInput(), one set of lanes for every channel: the peak, the count held
        // and the largest held are each one figure for all of them.
        for (int channel = 0; channel < numChannels; ++channel)
        {
            float* const samples = channels[channel] + start;

            for (int i = 0; i < vectorLength; i += 4)
            {
                Float4 x = mul (trim4, load (samples + i));

                // (limit < x ? limit : x), then (-limit > x ? -limit : x): a NaN passes through
                // both, as it passes the two comparisons of the sample loop.
                if (stage.zeroGuard)
                {
                    const Float4 magnitude = abs (x);
                    held += lanesSet[bits (greaterThan (magnitude, limit4))];
                    largest4 = maxOrSecond (magnitude, largest4);
                    x = maxOrSecond (negativeLimit4, minOrSecond (limit4, x));
                }

                // (|x| > peak ? |x| : peak): a NaN never becomes the peak.
                peak4 = maxOrSecond (abs (x), peak4);

                if (stage.compensate)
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
        float largest = 0.0f;

        if (held > 0)
        {
            store (lanes, largest4);

            for (const auto lane : lanes)
                largest = std::max (largest, lane);
        }

        for (int channel = 0; channel < numChannels; ++channel)
        {
            float* const samples = channels[channel] + start;

            for (int i = vectorLength; i < length; ++i)
            {
                auto x = stage.trimGain * samples[i];

                if (stage.zeroGuard && std::abs (x) > stage.limit)
                {
                    ++held;
                    largest = std::max (largest, std::abs (x));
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
        guard.largestHeld = std::max (guard.largestHeld, largest);
    }

    void finishOutput (float* samples, int numSamples, const Output& stage, float& peak, ZeroGuardActivity& guard) noexcept
    {
        finishOutput (&samples, 1, 0, numSamples, stage, peak, guard);
    }

#if HALVORN_DSP_AVX2
    // How many of the samples, from the first, are known to be +0.0 from whole groups of 64
    // (-1: a group holds something else).
    __attribute__ ((target ("avx2"))) int positiveZeroGroupsAvx2 (const float* samples, int numSamples) noexcept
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
        if (lanes::runsAvx2Forms (lanes::chosenPath()))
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
