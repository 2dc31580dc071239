#include "dsp/ClipperEngine.h"

#include "dsp/ExactMath.h"
#include "dsp/OutOfLine.h"
#include "dsp/SteadyGainStages.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace halvorn
{
namespace
{
    // A point lasts 512 samples at 44.1 kHz, about 11.6 ms at every rate.
    constexpr double pointsPerSecond = 44100.0 / 512.0;

    // exactPow and exactExp give the C library's powf and exp of the Linux build, so that
    // every platform's build makes the same gains and the same glide.
    float decibelsToGain (float decibels)
    {
        return exactPow (10.0f, decibels / 20.0f);
    }
}

void ClipperEngine::prepare (double sampleRate, int maxBlockSize, int numChannels)
{
    // A host that reports no usable rate gets the timing of 44.1 kHz rather than a
    // division by zero; a block size below one still leaves room for one sample.
    if (! (std::isfinite (sampleRate) && sampleRate > 0.0))
        sampleRate = 44100.0;

    sampleRate = std::min (sampleRate, highestSampleRate);
    (void) numChannels;
    clipper.prepare (std::max (1, maxBlockSize));

    samplesPerPoint = std::max (1, static_cast<int> (std::round (sampleRate / pointsPerSecond)));
    secondsPerPoint.store (static_cast<double> (samplesPerPoint) / sampleRate, std::memory_order_relaxed);
    gainCoefficient = static_cast<float> (1.0 - exactExp (-1.0 / (sampleRate * static_cast<double> (0.01f))));
    glideLength = std::max (1, static_cast<int> (std::lround (sampleRate * 0.01)));

    reset();
}

void ClipperEngine::reset() noexcept
{
    clipper.reset();
    numInputPeaks = 0;
    nextInputPeak = 0;
    inputPeak = 0.0f;
    inputPeakCounter = 0;
    outputPeak = 0.0f;
    outputPeakCounter = 0;
    zeroGuardActivity = {};
    takeNextSettingsAtOnce = true;
    channelsAtRest = maxChannels;
}

// The six raw values lie in EngineParameters in the order of rawValues, so that one
// comparison of their bits covers them all.
static_assert (offsetof (EngineParameters, gainDb) == 0 && offsetof (EngineParameters, softDb) == sizeof (float) && offsetof (EngineParameters, shape) == 2 * sizeof (float) && offsetof (EngineParameters, hardPercent) == 3 * sizeof (float) && offsetof (EngineParameters, trimDb) == 4 * sizeof (float) && offsetof (EngineParameters, outDb) == 5 * sizeof (float));

void ClipperEngine::setParameters (const EngineParameters& p) noexcept
{
    targets.gainCompensation = p.gainCompensation;
    targets.zeroGuard = p.zeroGuard;

    // The usual call, on every block: nothing has moved, and every glide already heads for
    // (or sits on) the target it would be given again, so each glideTo() would return at
    // once. A NaN compares unequal to itself and would restart its glide, so that case
    // takes the long way.
    if (targetsValid && rawValuesAreNumbers && ! takeNextSettingsAtOnce && std::memcmp (&p.gainDb, rawValues.data(), sizeof (rawValues)) == 0)
        return;

    moveTargets (p);
}

HALVORN_OUT_OF_LINE void ClipperEngine::moveTargets (const EngineParameters& p) noexcept
{
    const std::array<float, 6> raw { p.gainDb, p.softDb, p.shape, p.hardPercent, p.trimDb, p.outDb };

    if (! targetsValid || std::memcmp (raw.data(), rawValues.data(), sizeof (raw)) != 0)
    {
        targets.inputGain = decibelsToGain (p.gainDb);
        targets.clip = makeClipSettings (p.softDb, p.shape, p.hardPercent);
        targets.trimGain = decibelsToGain (p.trimDb);
        targets.outputGain = decibelsToGain (p.outDb);
        rawValues = raw;
        targetsValid = true;
        rawValuesAreNumbers = std::all_of (raw.begin(), raw.end(), [] (float x) { return x == x; });
    }

    if (takeNextSettingsAtOnce)
    {
        trimGain.snapTo (targets.trimGain);
        outputGain.snapTo (targets.outputGain);
        soft.snapTo (p.softDb);
        shape.snapTo (p.shape);
        hard.snapTo (p.hardPercent);
        curvePhase = 0;
        takeNextSettingsAtOnce = false;
        return;
    }

    trimGain.glideTo (targets.trimGain, glideLength);
    outputGain.glideTo (targets.outputGain, glideLength);

    const auto curveWasMoving = curveIsMoving();
    soft.glideTo (p.softDb, glideLength);
    shape.glideTo (p.shape, glideLength);
    hard.glideTo (p.hardPercent, glideLength);

    // A curve that starts to move takes its first new settings at once.
    if (curveIsMoving() && ! curveWasMoving)
        curvePhase = 0;
}

bool ClipperEngine::curveIsMoving() const noexcept
{
    return soft.isMoving() || shape.isMoving() || hard.isMoving();
}

void ClipperEngine::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    const auto chunkSize = clipper.getMaxBlockSize();

    if (chunkSize <= 0)
        return;

    numChannels = std::min (numChannels, maxChannels);

    // The usual block fits in one chunk; the loop over pieces is kept out of this path.
    if (numSamples <= chunkSize)
    {
        if (numSamples > 0)
            processChunk (channels, numChannels, numSamples);

        return;
    }

    processInChunks (channels, numChannels, numSamples, chunkSize);
}

HALVORN_OUT_OF_LINE void ClipperEngine::processInChunks (float* const* channels, int numChannels, int numSamples, int chunkSize) noexcept
{
    for (int start = 0; start < numSamples; start += chunkSize)
    {
        float* chunk[maxChannels] = {};

        for (int channel = 0; channel < numChannels; ++channel)
            chunk[channel] = channels[channel] + start;

        processChunk (chunk, numChannels, std::min (chunkSize, numSamples - start));
    }
}

float ClipperEngine::nextGain (float gain) const noexcept
{
    return gain + (targets.inputGain - gain) * gainCoefficient;
}

bool ClipperEngine::isSettled() const noexcept
{
    // Once one step of the gain's glide leaves the gain where it is, every step does.
    return nextGain (inputGain) == inputGain && ! trimGain.isMoving() && ! outputGain.isMoving() && ! curveIsMoving();
}

void ClipperEngine::processChunk (float* const* channels, int numChannels, int numSamples) noexcept
{
    // The input peaks a chunk keeps are for its own points only. (Cleared here rather than
    // after the stages, so that each branch below ends in its stage's call.)
    numInputPeaks = 0;
    nextInputPeak = 0;

    if (! isSettled())
    {
        channelsAtRest = 0;
        return runGliding (channels, numChannels, numSamples);
    }

    // Audio seldom starts a block with +0.0 on every channel, so a look at the first
    // samples settles most blocks before any scan for silence.
    for (int channel = 0; channel < numChannels; ++channel)
    {
        std::uint32_t first;
        std::memcpy (&first, channels[channel], sizeof (first));

        if (first != 0)
        {
            channelsAtRest = 0;
            return runSteady (channels, numChannels, numSamples);
        }
    }

    processQuietStart (channels, numChannels, numSamples);
}

HALVORN_OUT_OF_LINE void ClipperEngine::processQuietStart (float* const* channels, int numChannels, int numSamples) noexcept
{
    if (isSilentAtRest (channels, numChannels, numSamples))
    {
        channelsAtRest = std::max (channelsAtRest, numChannels);
        movePointsOn (numSamples); // +0.0 in, filters at rest: only the points move on
    }
    else
    {
        channelsAtRest = 0;
        runSteady (channels, numChannels, numSamples);
    }
}

void ClipperEngine::movePointsOn (int numSamples) noexcept
{
    forEachInputStretch (numSamples, [] (int, int) {});
    forEachOutputStretch (numSamples, [] (int, int) {});
}

// With settings that stand still no sample depends on the one before, so the stages run in
// vector form.
void ClipperEngine::runSteady (float* const* channels, int numChannels, int numSamples) noexcept
{
    const auto gain = inputGain;

    forEachInputStretch (numSamples, [&] (int start, int length) {
        SteadyGainStages::scaleInput (channels, numChannels, start, length, gain, inputPeak);
    });

    clipper.process (channels, numChannels, numSamples, targets.clip);

    const SteadyGainStages::Output stage { targets.trimGain, targets.zeroGuard, zeroGuardLimit,
                                           targets.gainCompensation, targets.trimGain * gain, targets.outputGain };

    forEachOutputStretch (numSamples, [&] (int start, int length) {
        SteadyGainStages::finishOutput (channels, numChannels, start, length, stage, outputPeak, zeroGuardActivity);
    });
}

// The input gain glides one sample at a time. A NaN or an infinity is left out of the
// input peak and goes on to the clipping stage, which silences its channel for the block;
// whatever the clipping stage was given, its output is finite and bounded (the curve hands
// the down-sampling filters nothing above full scale), so the stages after it cannot make
// a value that is not finite.
void ClipperEngine::runGliding (float* const* channels, int numChannels, int numSamples) noexcept
{
    auto gain = inputGain;

    forEachInputStretch (numSamples, [&] (int start, int length) {
        for (int i = start; i < start + length; ++i)
        {
            gain = nextGain (gain);

            for (int channel = 0; channel < numChannels; ++channel)
            {
                const auto x = gain * channels[channel][i];
                const auto magnitude = std::abs (x);

                if (magnitude > inputPeak && magnitude <= std::numeric_limits<float>::max())
                    inputPeak = magnitude;

                channels[channel][i] = x;
            }
        }
    });

    clipGliding (channels, numChannels, numSamples);

    // The gain's glide runs again from the same start, so each sample is compensated by the
    // gains of its own index.
    gain = inputGain;

    forEachOutputStretch (numSamples, [&] (int start, int length) {
        for (int i = start; i < start + length; ++i)
        {
            gain = nextGain (gain);
            const auto trim = trimGain.advance (1);
            const auto output = outputGain.advance (1);

            for (int channel = 0; channel < numChannels; ++channel)
            {
                auto x = trim * channels[channel][i];

                if (targets.zeroGuard && std::abs (x) > zeroGuardLimit)
                {
                    ++zeroGuardActivity.heldSamples;
                    zeroGuardActivity.largestHeld = std::max (zeroGuardActivity.largestHeld, std::abs (x));
                    x = x > 0.0f ? zeroGuardLimit : -zeroGuardLimit;
                }

                const auto magnitude = std::abs (x);

                if (magnitude > outputPeak)
                    outputPeak = magnitude;

                if (targets.gainCompensation)
                    x = x / (trim * gain);

                channels[channel][i] = x * output;
            }
        }
    });

    inputGain = gain;
}

// While the curve moves, its settings are worked out again every curveInterval samples,
// counted from where the glide began, so that the result is the same whatever the block
// sizes; the clipper's output does not depend on how its blocks are cut either.
void ClipperEngine::clipGliding (float* const* channels, int numChannels, int numSamples) noexcept
{
    for (int start = 0; start < numSamples;)
    {
        if (! curveIsMoving() && curvePhase == 0)
        {
            float* rest[maxChannels] = {};

            for (int channel = 0; channel < numChannels; ++channel)
                rest[channel] = channels[channel] + start;

            clipper.process (rest, numChannels, numSamples - start, targets.clip);
            return;
        }

        if (curvePhase == 0)
            glidingClip = makeClipSettings (soft.advance (curveInterval), shape.advance (curveInterval), hard.advance (curveInterval));

        const auto length = std::min (numSamples - start, curveInterval - curvePhase);
        float* piece[maxChannels] = {};

        for (int channel = 0; channel < numChannels; ++channel)
            piece[channel] = channels[channel] + start;

        clipper.process (piece, numChannels, length, glidingClip);
        curvePhase = (curvePhase + length) % curveInterval;
        start += length;
    }
}

bool ClipperEngine::isSilentAtRest (float* const* channels, int numChannels, int numSamples) const noexcept
{
    for (int channel = 0; channel < numChannels; ++channel)
        if (! SteadyGainStages::isPositiveZero (channels[channel], numSamples))
            return false;

    return numChannels <= channelsAtRest || clipper.isAtRest (numChannels);
}

// Calls stage (start, length) over stretches that each end with the sample completing an
// input point (or run to the end once the chunk's input peaks are all taken), then keeps
// that point's peak for the output stage.
template <typename Stage>
void ClipperEngine::forEachInputStretch (int numSamples, Stage&& stage) noexcept
{
    // Most chunks complete no point: one stretch, as the loop below would make it.
    if (numSamples < samplesPerPoint - inputPeakCounter)
    {
        stage (0, numSamples);
        inputPeakCounter += numSamples;
        return;
    }

    for (int start = 0; start < numSamples;)
    {
        const auto full = numInputPeaks >= maxPointsPerBlock;
        const auto length = full ? numSamples - start : std::clamp (samplesPerPoint - inputPeakCounter, 1, numSamples - start);

        stage (start, length);
        inputPeakCounter += length;
        start += length;

        if (! full && inputPeakCounter >= samplesPerPoint)
        {
            inputPeaks[(size_t) numInputPeaks++] = inputPeak;
            inputPeak = 0.0f;
            inputPeakCounter = 0;
        }
    }
}

// As above for the output stage, whose stretches end where a point is published.
template <typename Stage>
void ClipperEngine::forEachOutputStretch (int numSamples, Stage&& stage) noexcept
{
    if (numSamples < samplesPerPoint - outputPeakCounter)
    {
        stage (0, numSamples);
        outputPeakCounter += numSamples;
        return;
    }

    for (int start = 0; start < numSamples;)
    {
        const auto length = std::clamp (samplesPerPoint - outputPeakCounter, 1, numSamples - start);

        stage (start, length);
        outputPeakCounter += length;
        start += length;

        if (outputPeakCounter >= samplesPerPoint)
            publishPoint();
    }
}

void ClipperEngine::publishPoint() noexcept
{
    const auto input = nextInputPeak < numInputPeaks ? inputPeaks[(size_t) nextInputPeak++] : 0.0f;

    // A full queue drops this point (LevelPointQueue).
    levelPoints.push ({ input, outputPeak });
    outputPeak = 0.0f;
    outputPeakCounter = 0;
}
}
