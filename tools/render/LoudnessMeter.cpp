#include "render/LoudnessMeter.h"

#include "render/RenderError.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>

namespace halvorn
{
struct LoudnessMeter::State
{
    explicit State (ebur128_state* s)
        : meter (s)
    {}
    ~State() { ebur128_destroy (&meter); }

    ebur128_state* meter;
};

LoudnessMeter::LoudnessMeter (int channels, double sampleRate, bool measureTruePeak, bool integratedOnly)
    : numChannels (channels),
      // Momentary and short-term loudness are read every 100 ms, the rate BS.1771 asks
      // of a meter (each reading sums its whole window, so more often costs more).
      hop (std::max (1, (int) (sampleRate / 10.0))),
      readsWindows (! integratedOnly)
{
    // Its buffers hold 3 s of audio: at a rate no real file has (a damaged header's), the
    // figures are left unmeasured rather than gigabytes allocated.
    if (! (sampleRate >= 1000.0 && sampleRate <= 768000.0))
        return;

    const auto modes = integratedOnly ? EBUR128_MODE_I : EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_M | EBUR128_MODE_S;
    auto* meter = ebur128_init ((unsigned) channels, (unsigned long) sampleRate, modes | (measureTruePeak ? EBUR128_MODE_TRUE_PEAK : 0));

    if (meter == nullptr)
        throw RenderError ("cannot measure loudness at " + std::to_string ((long) sampleRate) + " Hz");

    state = std::make_unique<State> (meter);
    interleaved.resize ((size_t) hop * (size_t) channels);
}

LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::process (const float* const* channels, int numSamples)
{
    if (state == nullptr)
        return;

    // Pieces end where a reading is due, however the blocks fall.
    for (int done = 0; done < numSamples;)
    {
        const auto count = std::min (hop - sinceReading, numSamples - done);
        add (channels, done, count);
        done += count;
        sinceReading += count;

        if (sinceReading == hop)
        {
            if (readsWindows)
                read();

            sinceReading = 0;
        }
    }
}

void LoudnessMeter::add (const float* const* channels, int offset, int count)
{
    for (int i = 0; i < count; ++i)
        for (int c = 0; c < numChannels; ++c)
        {
            const auto sample = channels[c][offset + i];
            // Non-finite input is silenced by the processor; the meter measures the rest.
            interleaved[(size_t) (i * numChannels + c)] = std::isfinite (sample) ? sample : 0.0f;
        }

    ebur128_add_frames_float (state->meter, interleaved.data(), (size_t) count);
}

void LoudnessMeter::read()
{
    double value = -HUGE_VAL;

    if (ebur128_loudness_momentary (state->meter, &value) == EBUR128_SUCCESS && std::isfinite (value))
        maxMomentary = std::max (maxMomentary, value);

    if (ebur128_loudness_shortterm (state->meter, &value) == EBUR128_SUCCESS && std::isfinite (value))
        maxShortTerm = std::max (maxShortTerm, value);
}

LoudnessMeter::Figures LoudnessMeter::finish()
{
    Figures figures;
    double value = 0.0;

    if (state == nullptr)
        return figures;

    if (ebur128_loudness_global (state->meter, &value) == EBUR128_SUCCESS && std::isfinite (value))
        figures.integratedLufs = value;

    if (readsWindows && ebur128_loudness_range (state->meter, &value) == EBUR128_SUCCESS && std::isfinite (value))
        figures.rangeLu = value;

    figures.maxMomentaryLufs = maxMomentary;
    figures.maxShortTermLufs = maxShortTerm;

    for (int c = 0; c < numChannels; ++c)
        if ((state->meter->mode & EBUR128_MODE_TRUE_PEAK) == EBUR128_MODE_TRUE_PEAK && ebur128_true_peak (state->meter, (unsigned) c, &value) == EBUR128_SUCCESS)
            figures.truePeak = std::max (figures.truePeak, value);

    return figures;
}
}
