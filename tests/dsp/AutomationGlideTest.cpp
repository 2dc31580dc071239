// Automation against zipper noise: a full-range ramp of one setting, sent the way a host
// sends it (one value per block of 512, the block's last, from the block's start), must add
// little above 5 kHz to what the same ramp gives when the engine is handed a new value every
// sample. The signal is a 150 Hz sine at -6 dBFS with +6 dB of gain, into the curve.

#include "dsp/ClipperEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <vector>

using namespace halvorn;

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int hostBlock = 512;
constexpr int rampStart = 86 * hostBlock; // a second of settling, on a block edge
constexpr int windowLead = 2048;

using Setter = void (*) (EngineParameters&, float);

struct Setting
{
    const char* name;
    Setter set;
    float from, to;
};

const Setting settings[] = {
    { "Gain", [] (EngineParameters& p, float v) { p.gainDb = v; }, -24.0f, 24.0f },
    { "Trim", [] (EngineParameters& p, float v) { p.trimDb = v; }, -3.0f, 0.0f },
    { "Out", [] (EngineParameters& p, float v) { p.outDb = v; }, -6.0f, 0.0f },
    { "Soft", [] (EngineParameters& p, float v) { p.softDb = v; }, 0.0f, 12.0f },
    { "Shape", [] (EngineParameters& p, float v) { p.shape = v; }, -1.0f, 1.0f },
    { "Hard", [] (EngineParameters& p, float v) { p.hardPercent = v; }, 0.0f, 100.0f },
};

EngineParameters at (const Setting& setting, int rampLength, int sample)
{
    EngineParameters p;
    p.gainDb = 6.0f;
    const auto t = std::clamp ((double) (sample - rampStart) / rampLength, 0.0, 1.0);
    setting.set (p, (float) (setting.from + (setting.to - setting.from) * t));
    return p;
}

// Mono: the stereo lanes give the same per channel.
std::vector<float> render (const Setting& setting, int rampLength, int total, bool perSample)
{
    ClipperEngine engine;
    engine.prepare (sampleRate, hostBlock, 1);
    std::vector<float> samples ((size_t) total);

    for (int i = 0; i < total; ++i)
        samples[(size_t) i] = 0.5f * (float) std::sin (2.0 * M_PI * 150.0 * i / sampleRate);

    const auto step = perSample ? 1 : hostBlock;

    for (int start = 0; start < total; start += step)
    {
        const auto length = std::min (step, total - start);
        engine.setParameters (at (setting, rampLength, start + length - (perSample ? 0 : 1)));
        float* channel = samples.data() + start;
        engine.process (&channel, 1, length);
    }

    return samples;
}

// Energy above 5 kHz over a Hann-windowed stretch of 2^k samples.
double energyAbove5kHz (const std::vector<float>& samples, int start, int length)
{
    std::vector<std::complex<double>> x ((size_t) length);

    for (int i = 0; i < length; ++i)
        x[(size_t) i] = samples[(size_t) (start + i)] * (0.5 - 0.5 * std::cos (2.0 * M_PI * i / length));

    for (size_t i = 1, j = 0; i < x.size(); ++i)
    {
        auto bit = x.size() >> 1;

        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;

        j ^= bit;

        if (i < j)
            std::swap (x[i], x[j]);
    }

    for (size_t size = 2; size <= x.size(); size <<= 1)
    {
        const auto turn = std::polar (1.0, -2.0 * M_PI / (double) size);

        for (size_t first = 0; first < x.size(); first += size)
        {
            std::complex<double> w (1.0);

            for (size_t k = 0; k < size / 2; ++k, w *= turn)
            {
                const auto a = x[first + k];
                const auto b = w * x[first + k + size / 2];
                x[first + k] = a + b;
                x[first + k + size / 2] = a - b;
            }
        }
    }

    double energy = 0.0;

    for (auto bin = (size_t) std::ceil (5000.0 * length / sampleRate); bin <= x.size() / 2; ++bin)
        energy += std::norm (x[bin]);

    return energy;
}

double excessDb (const Setting& setting, int rampLength, int window)
{
    const auto total = rampStart - windowLead + window;
    const auto hosted = render (setting, rampLength, total, false);
    const auto followed = render (setting, rampLength, total, true);
    const auto start = rampStart - windowLead;
    return 10.0 * std::log10 (energyAbove5kHz (hosted, start, window) / energyAbove5kHz (followed, start, window));
}
}

TEST (AutomationGlide, AHostsBlockwiseRampAddsLittleAbove5kHz)
{
    struct Ramp
    {
        const char* name;
        int length;
        int window;
        double gainLevelsLimitDb; // Gain, Trim, Out
        double curveLimitDb;      // Soft, Shape, Hard
    };
    const Ramp ramps[] = { { "10 ms", 441, 8192, 3.0, 10.0 }, { "1 s", 44100, 65536, 1.0, 1.0 } };

    for (const auto& ramp : ramps)
    {
        for (size_t s = 0; s < std::size (settings); ++s)
        {
            const auto& setting = settings[s];
            const auto excess = excessDb (setting, ramp.length, ramp.window);
            const auto limit = s < 3 ? ramp.gainLevelsLimitDb : ramp.curveLimitDb;
            std::printf ("%-5s ramp %-6s excess above 5 kHz %+6.1f dB (at most %+.0f)\n", ramp.name, setting.name, excess, limit);
            EXPECT_LE (excess, limit) << setting.name << ", " << ramp.name << " ramp";
        }
    }
}

// Every glide but the input gain's ends on its target within 10 ms (441 samples at 44.1 kHz),
// after which the engine is settled and runs its steady path with the target's values.
TEST (AutomationGlide, EveryNewGlideLandsOnItsTargetAfter10ms)
{
    for (size_t s = 1; s < std::size (settings); ++s)
    {
        const auto& setting = settings[s];
        ClipperEngine engine;
        engine.prepare (sampleRate, hostBlock, 1);
        EngineParameters p;
        engine.setParameters (p);

        std::vector<float> silence (441, 0.0f);
        float* channel = silence.data();
        engine.process (&channel, 1, 1);
        ASSERT_TRUE (engine.isSettled()) << setting.name;

        setting.set (p, setting.from);
        engine.setParameters (p);
        EXPECT_FALSE (engine.isSettled()) << setting.name;
        // The curve takes its settings 16 samples ahead, so it may land up to 15 early.
        engine.process (&channel, 1, 441 - 16);
        EXPECT_FALSE (engine.isSettled()) << setting.name;
        engine.process (&channel, 1, 16);
        EXPECT_TRUE (engine.isSettled()) << setting.name;
    }
}
