#pragma once

#include "dsp/ClipCurve.h"
#include "dsp/LinearGlide.h"
#include "dsp/LevelPointQueue.h"
#include "dsp/OversampledClipper.h"
#include "dsp/SteadyGainStages.h"

#include <array>
#include <atomic>

namespace halvorn
{
/** The settings of the chain as the user sets them, in the units of the controls. */
struct EngineParameters
{
    float gainDb = 0.0f;
    float softDb = 3.34f;
    float shape = 0.0f;
    float hardPercent = 10.0f;
    float trimDb = 0.0f;
    float outDb = 0.0f;
    bool gainCompensation = false;
    bool zeroGuard = true;
};

/** Halvorn's whole audio chain for one or two channels, in place, in this order:

    input gain -> input peak -> 8x clip curve -> trim -> Zero Guard -> output peak
    -> gain compensation -> output gain

    Every setting that moves glides over 10 ms: the input gain as a one-pole (as it always
    has, so renders keep their bits), trim and output gain in straight lines landing on
    their targets, and the curve's raw values (soft, shape, hard) likewise, its settings
    worked out again every 16 samples while they move. After prepare() or reset() the
    first settings given are taken at once.

    Every `samplesPerPoint` samples the two peaks become one LevelPoint, which goes to the
    display through getLevelPoints(). Use: prepare(), then setParameters() and process()
    from the audio thread; nothing there allocates, locks or waits. The display side may
    call getLevelPoints().pop() and getSecondsPerPoint() from one other thread.
*/
class ClipperEngine
{
public:
    static constexpr int maxChannels = OversampledClipper::maxChannels;

    // The input peaks one block keeps for its points; a longer block's later points show
    // no input (a block that long comes only from a host far outside its usual sizes).
    static constexpr int maxPointsPerBlock = 32;

    // Zero Guard's limit; its bit pattern is 0x3F7FFF58.
    static constexpr float zeroGuardLimit = 0.99999f;
    /** Far above any real rate, and low enough that every sample count derived from it (the
        meter's points, the glides) fits an int: prepare() takes a higher rate as this one. */
    static constexpr double highestSampleRate = 1.0e9;

    /** Not prepared yet, with the default settings. */
    ClipperEngine() noexcept { setParameters ({}); }

    /** Sizes everything for blocks of up to maxBlockSize samples at sampleRate (a rate that is
        not finite and positive counts as 44.1 kHz), then reset(). numChannels is the layout to
        come; the filters of both channels are kept whatever it is, so that a host changing
        the layout without preparing again still gets both channels processed.
    */
    void prepare (double sampleRate, int maxBlockSize, int numChannels);

    /** Clears the filter memories and the peaks being gathered, as prepare() does, and lets
        the next settings given be taken at once; the points already made stay in the queue
        for the display, and the input gain stays where its glide is. Does not allocate.
    */
    void reset() noexcept;

    void setParameters (const EngineParameters& parameters) noexcept;

    /** Runs the chain over channels[0...numChannels) in place. A block longer than the
        prepared size is processed in pieces that fit, exactly as if it had come in those
        pieces; before prepare() the audio passes unchanged and no point is made.
    */
    void process (float* const* channels, int numChannels, int numSamples) noexcept;

    /** The block size given to the last prepare(); 0 before it. */
    int getMaxBlockSize() const noexcept { return clipper.getMaxBlockSize(); }

    /** Host samples per display point: about 11.6 ms at every rate. */
    int getSamplesPerPoint() const noexcept { return samplesPerPoint; }

    /** Seconds per display point; safe from any thread. */
    double getSecondsPerPoint() const noexcept { return secondsPerPoint.load (std::memory_order_relaxed); }

    /** The points made so far, oldest first, for the one thread that displays them. */
    LevelPointQueue& getLevelPoints() noexcept { return levelPoints; }

    /** True when no setting would move with one more sample: a silent block then changes
        nothing but the points' counters.
    */
    bool isSettled() const noexcept;

    /** What Zero Guard has done since prepare() or reset(), for the thread that calls
        process() (an offline host reads it between blocks): it works at the host rate, after
        the down-sampling, so every sample it holds is a hard clip there.
    */
    const ZeroGuardActivity& getZeroGuardActivity() const noexcept { return zeroGuardActivity; }

    /** True when every filter memory is +0.0: nothing of the audio before is left to come out. */
    bool isAtRest() const noexcept { return clipper.isAtRest (maxChannels); }

private:
    struct Targets
    {
        float inputGain;
        ClipSettings clip;
        float trimGain;
        float outputGain;
        bool gainCompensation;
        bool zeroGuard;
    };

    void moveTargets (const EngineParameters& parameters) noexcept;
    void processInChunks (float* const* channels, int numChannels, int numSamples, int chunkSize) noexcept;
    void processChunk (float* const* channels, int numChannels, int numSamples) noexcept;
    void processQuietStart (float* const* channels, int numChannels, int numSamples) noexcept;
    void clipGliding (float* const* channels, int numChannels, int numSamples) noexcept;
    bool curveIsMoving() const noexcept;
    void runSteady (float* const* channels, int numChannels, int numSamples) noexcept;
    void movePointsOn (int numSamples) noexcept;
    void runGliding (float* const* channels, int numChannels, int numSamples) noexcept;
    bool isSilentAtRest (float* const* channels, int numChannels, int numSamples) const noexcept;
    float nextGain (float gain) const noexcept;

    template <typename Stage>
    void forEachInputStretch (int numSamples, Stage&& stage) noexcept;

    template <typename Stage>
    void forEachOutputStretch (int numSamples, Stage&& stage) noexcept;

    void publishPoint() noexcept;

    OversampledClipper clipper;

    // The raw values the targets were last derived from, compared as bit patterns: a block
    // whose settings have not moved reuses them instead of computing six powers again.
    std::array<float, 6> rawValues {};
    bool targetsValid = false;
    bool rawValuesAreNumbers = true; // none of rawValues is a NaN
    Targets targets {};

    // The input gain's glide: a one-pole toward the target, 10 ms.
    float inputGain = 1.0f;
    float gainCoefficient = 0.0f;

    // The other glides, and how far the curve is into its 16 samples between settings.
    static constexpr int curveInterval = 16;
    int glideLength = 441;
    bool takeNextSettingsAtOnce = true;
    LinearGlide trimGain, outputGain, soft, shape, hard;
    ClipSettings glidingClip {};
    int curvePhase = 0;

    int samplesPerPoint = 512;
    std::atomic<double> secondsPerPoint { 512.0 / 44100.0 };

    // The input peaks of the points the current chunk has completed wait here until its
    // output stage completes those points.
    std::array<float, maxPointsPerBlock> inputPeaks {};
    int numInputPeaks = 0;
    int nextInputPeak = 0;
    float inputPeak = 0.0f;
    int inputPeakCounter = 0;
    float outputPeak = 0.0f;
    int outputPeakCounter = 0;

    ZeroGuardActivity zeroGuardActivity;

    // The filters of channels [0, channelsAtRest) are known to be at rest: they were
    // cleared or seen at rest, and no block has run through them since. A run of silent
    // blocks then checks only its samples.
    int channelsAtRest = 0;

    LevelPointQueue levelPoints;
};
}
