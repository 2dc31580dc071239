/*
 * Synthesises a drum pattern over a sine sweep, sample by sample from the time alone plus one
 * noise stream. The drum functions take the time since their last hit, which make finds with fmod,
 * and the sweep takes the absolute time. The mix is built in double precision and scaled to its
 * target peak in a second pass, once the true peak is known.
 */
#include "render/DemoSignal.h"

#include <cmath>
#include <vector>

namespace halvorn
{
namespace
{
    constexpr double twoPi = 2.0 * M_PI;
    constexpr double beatSeconds = 0.5;

    // A sine whose pitch falls from 160 Hz to 50 Hz in a few tens of milliseconds, with a
    // short click on top: the shape of a kick drum's first moments.
    double kick (double t, double noise)
    {
        // The integral of a pitch of 50 + 110 * exp(-t / 0.03) Hz, which is 160 Hz at the start
        // and about 90 Hz after 30 ms. A changing pitch has to be integrated; multiplying it by t
        // would give the wrong frequency.
        const auto phase = twoPi * (50.0 * t + 110.0 * 0.03 * (1.0 - std::exp (-t / 0.03)));
        const auto body = std::sin (phase) * std::exp (-t / 0.25);
        const auto click = t < 0.002 ? noise * (1.0 - t / 0.002) : 0.0;
        return body + 0.3 * click;
    }

    double snare (double t, double noise)
    {
        return 0.6 * noise * std::exp (-t / 0.08) + 0.5 * std::sin (twoPi * 190.0 * t) * std::exp (-t / 0.05);
    }

    double hat (double t, double highNoise)
    {
        return 0.35 * highNoise * std::exp (-t / 0.02);
    }

    double sweep (double t)
    {
        constexpr double start = 30.0, end = 16000.0;
        // Makes the pitch start * exp(rate * t), so each octave takes equally long: halfway, at 5
        // s, it is about 693 Hz.
        const auto rate = std::log (end / start) / DemoSignal::seconds;
        return 0.3 * std::sin (twoPi * start * (std::exp (rate * t) - 1.0) / rate);
    }
}

namespace DemoSignal
{
    juce::AudioBuffer<float> make()
    {
        const auto length = (int) std::lround (seconds * sampleRate);
        std::vector<double> left ((size_t) length), right ((size_t) length);
        juce::Random random (1);
        double previousNoise = 0.0;

        for (int i = 0; i < length; ++i)
        {
            const auto t = i / sampleRate;
            // The drums share this one draw per sample, so adding or moving a draw changes all the
            // noise after it.
            const auto noise = random.nextDouble() * 2.0 - 1.0;
            const auto highNoise = noise - previousNoise; // a first difference: noise tilted to the top
            previousNoise = noise;

            const auto sinceBeat = std::fmod (t, beatSeconds);
            const auto beat = (int) (t / beatSeconds);
            const auto sinceEighth = std::fmod (t, beatSeconds / 2.0);

            const auto k = kick (sinceBeat, noise);
            // Beats count from 0, so the snare falls at 0.5 s, 1.5 s and so on.
            const auto s = (beat % 2 == 1) ? snare (sinceBeat, noise) : 0.0;
            const auto h = hat (sinceEighth, highNoise);
            const auto tone = sweep (t);

            // Snare a little left, hat a little right, kick and sweep in the middle.
            left[(size_t) i] = k + s + 0.7 * h + tone;
            right[(size_t) i] = k + 0.8 * s + h + tone;
        }

        double peak = 0.0;

        for (int i = 0; i < length; ++i)
            peak = std::max ({ peak, std::abs (left[(size_t) i]), std::abs (right[(size_t) i]) });

        // One factor, about 0.891 over the larger channel's peak, serves both channels and so
        // keeps their balance.
        const auto scale = std::pow (10.0, peakDbfs / 20.0) / peak;
        juce::AudioBuffer<float> buffer (numChannels, length);

        for (int i = 0; i < length; ++i)
        {
            buffer.setSample (0, i, (float) (left[(size_t) i] * scale));
            buffer.setSample (1, i, (float) (right[(size_t) i] * scale));
        }

        return buffer;
    }
}
}
