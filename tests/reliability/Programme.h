#pragma once

#include <cmath>
#include <cstdint>

// Ten minutes of stand-in programme material for the long render, made sample by sample
// from the time alone, so any stretch can be made again exactly. It has the things that
// make a clipper work or idle: a kick and a snare, a bass line, a chord pad, hiss, long
// quiet passages and a stretch of digital silence. Each minute has its own character; the
// tenth repeats the first exactly, so that the cost of the two can be compared like for like.
class Programme
{
public:
    static constexpr double sampleRate = 44100.0;
    static constexpr int minutes = 10;
    static constexpr int64_t samplesPerMinute = 60 * 44100;
    static constexpr int64_t totalSamples = minutes * samplesPerMinute;

    // Which minute's material plays at `minute`.
    static int sourceMinute (int minute)
    {
        return minute == minutes - 1 ? 0 : minute;
    }

    static void sample (int64_t index, float& left, float& right)
    {
        const auto minute = static_cast<int> (index / samplesPerMinute);
        const auto t = static_cast<double> (index % samplesPerMinute) / sampleRate;
        const auto level = levelFor (sourceMinute (minute), t);

        if (level == 0.0)
        {
            left = right = 0.0f;
            return;
        }

        const auto beat = std::fmod (t, 0.5);
        const auto bar = std::fmod (t, 2.0);
        const auto kick = std::exp (-beat * 18.0) * std::sin (2.0 * M_PI * (48.0 + 90.0 * std::exp (-beat * 30.0)) * beat);
        const auto snareTime = std::fmod (t + 0.25, 0.5);
        const auto snare = std::exp (-snareTime * 25.0) * hiss (index) * (bar > 1.0 ? 0.8 : 0.5);
        const auto bassNote = bar < 1.0 ? 55.0 : 73.4;
        const auto bass = 0.35 * std::sin (2.0 * M_PI * bassNote * t);
        const auto pad = 0.12 * (std::sin (2.0 * M_PI * 220.0 * t) + std::sin (2.0 * M_PI * 277.2 * t) + std::sin (2.0 * M_PI * 329.6 * t + 0.3));
        const auto noise = 0.02 * hiss (index + 7919);

        left = static_cast<float> (level * (0.9 * kick + 0.6 * snare + bass + pad + noise));
        right = static_cast<float> (level * (0.9 * kick + 0.5 * snare + bass - 0.8 * pad + noise));
    }

    // The automation: a value in 0...1 for each of the eight parameters at this sample,
    // drifting slowly with sudden jumps every few seconds, and repeating with the material.
    static float automation (int64_t index, int parameter)
    {
        const auto minute = sourceMinute (static_cast<int> (index / samplesPerMinute));
        const auto t = static_cast<double> (index % samplesPerMinute) / sampleRate + 60.0 * minute;
        const auto drift = 0.5 + 0.45 * std::sin (2.0 * M_PI * t / (17.0 + 3.0 * parameter) + parameter);
        const auto jump = static_cast<int64_t> (t / 4.0);
        const auto jumped = ((uint64_t) jump * 2654435761u + (uint64_t) parameter * 40503u) % 5 == 0;
        const auto value = jumped ? ((jump + parameter) % 2 == 0 ? 0.0 : 1.0) : drift;

        switch (parameter)
        {
            // Compensation mostly off and Zero Guard mostly on, as a mastering chain runs.
            case 4: return std::sin (2.0 * M_PI * t / 50.0) > 0.8 ? 1.0f : 0.0f;
            case 6: return std::sin (2.0 * M_PI * t / 70.0) > -0.9 ? 1.0f : 0.0f;
            default: return static_cast<float> (value);
        }
    }

private:
    static double levelFor (int minute, double t)
    {
        switch (minute)
        {
            case 0: return 1.0; // full mix
            case 1: return 3.0; // driven well past full scale
            case 2: return 0.25 * (1.0 + std::sin (2.0 * M_PI * t / 20.0));
            case 3: return std::pow (10.0, -6.0 * t / 20.0); // fades out to 360 dB down
            case 4: return 0.0;                              // digital silence
            case 5: return t < 30.0 ? 1.0e-6 : 8.0;          // near silence, then a slam
            case 6: return 0.5;
            case 7: return std::fmod (t, 10.0) < 5.0 ? 2.0 : 0.05;
            case 8: return 1.5;
            default: return 1.0;
        }
    }

    // Deterministic white noise in -1...1 from the sample index.
    static double hiss (int64_t index)
    {
        auto x = static_cast<uint64_t> (index) * 6364136223846793005ull + 1442695040888963407ull;
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdull;
        x ^= x >> 33;
        return static_cast<double> (x >> 11) / static_cast<double> (1ull << 52) - 1.0;
    }
};
