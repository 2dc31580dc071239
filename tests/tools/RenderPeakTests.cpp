#include "RenderTestSupport.h"

#include "render/LoudnessMeter.h"
#include "render/TruePeakLimiter.h"
#include "render/TruePeakMeter.h"

#include <complex>

using namespace halvorn;
using namespace RenderTest;

// The two peak figures against their references, and the limiter against its ceiling.
namespace
{
double decibels (double magnitude)
{
    return 20.0 * std::log10 (magnitude);
}

// The peak of the band-limited signal whose samples, repeated forever, are `period`:
// its spectrum padded with zeros to 32 times the length and transformed back, which is
// the ideal reconstruction on a grid of 1/32 sample (at most 0.01 dB below the crest).
double fftReconstructedPeak (const std::vector<double>& period)
{
    using Complex = std::complex<double>;

    auto transform = [] (std::vector<Complex>& data, bool inverse) {
        const auto n = data.size();

        for (size_t i = 1, j = 0; i < n; ++i)
        {
            auto bit = n >> 1;

            for (; (j & bit) != 0; bit >>= 1)
                j ^= bit;

            j ^= bit;

            if (i < j)
                std::swap (data[i], data[j]);
        }

        for (size_t length = 2; length <= n; length <<= 1)
        {
            const auto angle = (inverse ? 2.0 : -2.0) * M_PI / (double) length;
            const Complex step (std::cos (angle), std::sin (angle));

            for (size_t start = 0; start < n; start += length)
            {
                Complex w (1.0);

                for (size_t k = 0; k < length / 2; ++k, w *= step)
                {
                    const auto a = data[start + k];
                    const auto b = data[start + k + length / 2] * w;
                    data[start + k] = a + b;
                    data[start + k + length / 2] = a - b;
                }
            }
        }
    };

    const auto n = period.size();
    constexpr size_t factor = 32;
    std::vector<Complex> spectrum (period.begin(), period.end());
    transform (spectrum, false);

    // The bin at half the rate is split between its two images, as a real signal needs.
    std::vector<Complex> padded (n * factor);

    for (size_t k = 0; k < n / 2; ++k)
        padded[k] = spectrum[k];

    for (size_t k = n / 2 + 1; k < n; ++k)
        padded[k + n * (factor - 1)] = spectrum[k];

    padded[n / 2] = 0.5 * spectrum[n / 2];
    padded[n / 2 + n * (factor - 1)] = 0.5 * spectrum[n / 2];
    transform (padded, true);

    double peak = 0.0;

    for (const auto& v : padded)
        peak = std::max (peak, std::abs (v.real()) / (double) n);

    return peak;
}

// `periods` copies of one period, the first faded in and the last faded out, so that the
// meters see the steady signal in the middle with no step at either end.
juce::AudioBuffer<float> repeated (const std::vector<double>& period, int periods)
{
    const auto n = (int) period.size();
    juce::AudioBuffer<float> signal (1, n * periods);

    for (int i = 0; i < n * periods; ++i)
    {
        const auto fade = i < n ? 0.5 - 0.5 * std::cos (M_PI * i / n) : i >= n * (periods - 1) ? 0.5 + 0.5 * std::cos (M_PI * (i - n * (periods - 1)) / n)
                                                                                               : 1.0;
        signal.setSample (0, i, (float) (fade * period[(size_t) (i % n)]));
    }

    return signal;
}

struct Peaks
{
    double truePeakDb, reconstructedDb, libraryDb;
};

Peaks measure (const juce::AudioBuffer<float>& signal, double sampleRate)
{
    TruePeakMeter meter (signal.getNumChannels(), sampleRate);
    LoudnessMeter library (signal.getNumChannels(), sampleRate, true);

    // In uneven blocks, as a render feeds them.
    for (int done = 0, block = 1; done < signal.getNumSamples(); block = block * 3 % 1000 + 1)
    {
        const auto count = std::min (block, signal.getNumSamples() - done);
        const float* channels[2] = { signal.getReadPointer (0, done), signal.getNumChannels() > 1 ? signal.getReadPointer (1, done) : nullptr };
        meter.process (channels, count);
        library.process (channels, count);
        done += count;
    }

    meter.finish();
    return { decibels (meter.getTruePeak()), decibels (meter.getReconstructedPeak()), decibels (library.finish().truePeak) };
}

std::vector<double> tones (int n, std::initializer_list<std::pair<double, double>> binsAndPhases, double clipAt = 0.0)
{
    std::vector<double> period ((size_t) n);

    for (int i = 0; i < n; ++i)
    {
        double v = 0.0;

        for (const auto& [bin, phase] : binsAndPhases)
            v += 0.3 * std::sin (2.0 * M_PI * bin * i / n + phase);

        period[(size_t) i] = clipAt > 0.0 ? std::clamp (v, -clipAt, clipAt) : v;
    }

    return period;
}
}

// The true peak is BS.1770-4's, as libebur128 measures it, on band-limited signals at
// both common rates; the reconstructed peak is the ideal reconstruction's, on those and
// on hard-clipped ones, where the short BS.1770 filter reads low.
TEST (RenderPeaks, TheTwoPeakFiguresMatchTheirReferences)
{
    struct Case
    {
        const char* name;
        std::vector<double> period;
        bool bandLimited;
    };

    constexpr int n = 4096;
    const Case cases[] = {
        { "quarter-rate sine, crests halfway between samples", tones (n, { { n / 4.0, M_PI / 4.0 } }), true },
        { "1 kHz-ish sine", tones (n, { { 93.0, 0.3 } }), true },
        { "three tones up to 0.35 of the rate", tones (n, { { 200.0, 0.1 }, { 900.0, 1.0 }, { 1433.0, 2.0 } }), true },
        { "tone at 0.45 of the rate", tones (n, { { 1843.0, 0.7 } }), true },
        { "sine hard-clipped by 6 dB", tones (n, { { 187.0, 0.2 } }, 0.15), false },
        { "two tones hard-clipped by 2.5 dB", tones (n, { { 301.0, 0.2 }, { 1200.0, 0.9 } }, 0.45), false },
        { "sine hard-clipped by 12 dB", tones (n, { { 187.0, 0.2 } }, 0.075), false },
        { "three tones hard-clipped by 15 dB", tones (n, { { 97.0, 0.2 }, { 410.0, 1.1 }, { 1310.0, 2.3 } }, 0.12), false },
    };

    for (const auto sampleRate : { 44100.0, 48000.0 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.name) + " at " + std::to_string ((int) sampleRate) + " Hz");
            const auto reference = decibels (fftReconstructedPeak (c.period));
            const auto peaks = measure (repeated (c.period, 5), sampleRate);
            std::cout << c.name << " at " << sampleRate << ": true peak " << peaks.truePeakDb << ", libebur128 " << peaks.libraryDb
                      << ", reconstructed " << peaks.reconstructedDb << ", FFT reference " << reference << "\n";

            EXPECT_NEAR (peaks.reconstructedDb, reference, 0.1);

            if (c.bandLimited)
            {
                EXPECT_NEAR (peaks.truePeakDb, peaks.libraryDb, 0.1);
            }
        }
}
