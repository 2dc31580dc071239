// Cost of the 8x clipping chain (upsample, the clip curve on every 8x sample,
// downsample) and of the whole processBlock, against a peer chain built from
// juce::dsp::Oversampling with the same curve: what a JUCE developer would reach for,
// at its best (see README.md in this folder). Items are host samples per channel.

#include "dsp/ClipCurve.h"
#include "dsp/OversampledClipper.h"
#include "dsp/Oversampler.h"
#include "plugin/HalvornAudioProcessor.h"
#include "support/ReferenceOversampler.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

using namespace halvorn;

namespace
{
constexpr int defaultBlockSize = 512;
constexpr size_t signalLength = 48000;

// The curves measured: the default one (exponential) and the "Smooth 6dB" preset's
// power law (shape parameter -0.3339).
struct Curve
{
    const char* name;
    float size, shape, crop;
};

const Curve defaultCurve { "default", 3.34f, 0.0f, 10.0f };
const Curve powerCurve { "powerLaw", 6.0f, -0.3339f, 0.0f };

ClipSettings settingsOf (const Curve& curve)
{
    return makeClipSettings (curve.size, curve.shape, curve.crop);
}

enum class Signal
{
    silence,
    belowKnee,
    heavyClipping
};

const char* nameOf (Signal signal)
{
    switch (signal)
    {
        case Signal::silence: return "silence";
        case Signal::belowKnee: return "belowKnee";
        case Signal::heavyClipping: return "heavyClipping";
    }

    return "";
}

// A mix of three sines, one second at 48 kHz, scaled to the given peak level. The
// default curve bends from about -3 dBFS, so -12 dBFS stays below the knee even
// after the up-sampling overshoot, and +12 dBFS drives most 8x samples above it.
std::vector<float> makeSignal (Signal signal, int channel)
{
    std::vector<float> samples (signalLength, 0.0f);

    if (signal == Signal::silence)
        return samples;

    const double peakDb = signal == Signal::belowKnee ? -12.0 : 12.0;
    const double twoPi = 6.283185307179586;
    const double frequencies[] = { 110.0, 1375.0 + 20.0 * channel, 6120.0 };
    const double weights[] = { 0.5, 0.3, 0.2 };

    for (size_t i = 0; i < signalLength; ++i)
    {
        double x = 0.0;

        for (int k = 0; k < 3; ++k)
            x += weights[k] * std::sin (twoPi * frequencies[k] * (double) i / 48000.0 + channel);

        samples[i] = (float) x;
    }

    float peak = 0.0f;

    for (float x : samples)
        peak = std::max (peak, std::abs (x));

    const float gain = (float) std::pow (10.0, peakDb / 20.0) / peak;

    for (auto& x : samples)
        x *= gain;

    return samples;
}

// Our chain as the processor runs it: both channels' filters in one pass through the
// stereo calls, the curve on whole 8x blocks.
struct HalvornChain
{
    HalvornChain (int numChannelsIn, const Curve&)
        : numChannels (numChannelsIn)
    {}

    void prepare (int blockSize)
    {
        clipper.prepare (blockSize);
    }

    void process (float* const* channels, int numSamples, const ClipSettings& settings)
    {
        clipper.process (channels, numChannels, numSamples, settings);
    }

    int numChannels;
    OversampledClipper clipper;
};

// The per-channel calls, for stereo: what a mono-minded processor would do.
template <typename OversamplerType, bool wholeBlocks>
struct PerChannelChain
{
    PerChannelChain (int numChannelsIn, const Curve&)
        : numChannels (numChannelsIn)
    {}

    void prepare (int blockSize)
    {
        for (auto& os : oversamplers)
            os.prepare (blockSize);
    }

    void process (float* const* channels, int numSamples, const ClipSettings& settings)
    {
        for (int c = 0; c < numChannels; ++c)
        {
            auto& os = oversamplers[(size_t) c];
            os.upsample (channels[c], numSamples);
            float* samples = os.getLargeBuffer();

            if (wholeBlocks)
                clipBlock (samples, OversamplerType::factor * numSamples, settings);
            else
                for (int i = 0; i < OversamplerType::factor * numSamples; ++i)
                    samples[i] = clipSample (samples[i], settings);

            os.downsample (channels[c], numSamples);
        }
    }

    int numChannels;
    std::array<OversamplerType, 2> oversamplers;
};

// The plain first version: each stage over the whole block in turn, clipSample per sample.
using ReferenceChain = PerChannelChain<ReferenceOversampler, false>;
using HalvornPerChannelChain = PerChannelChain<Oversampler, true>;

// The plug-in's own processBlock at its default settings but for the curve, with the
// gain, peak and display stages around the 8x chain.
struct ProcessorChain
{
    ProcessorChain (int numChannelsIn, const Curve& curve)
        : numChannels (numChannelsIn)
    {
        const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        processor.setBusesLayout (layout);

        const std::pair<const char*, float> values[] = { { "size", curve.size }, { "shape", curve.shape }, { "crop", curve.crop } };

        for (const auto& [id, value] : values)
        {
            auto* parameter = processor.parameters.getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }
    }

    void prepare (int blockSize)
    {
        processor.prepareToPlay (48000.0, blockSize);
    }

    void process (float* const* channels, int numSamples, const ClipSettings&)
    {
        juce::AudioBuffer<float> buffer (channels, numChannels, numSamples);
        processor.processBlock (buffer, midi);
    }

    int numChannels;
    HalvornAudioProcessor processor;
    juce::MidiBuffer midi;
};

// The peer's curve as a JUCE developer would write it, inline in the 8x loop: the
// formula and order of operations of clipSample(), the C library's expf and powf, and
// compare-and-select where clipSample() calls fminf and fmaxf (the same results, NaN
// included). The choice between exp and pow is made once per block, outside the loop.
template <bool exponential>
inline float peerClip (float x, const ClipSettings& s, float knee, float exponent) noexcept
{
    const float u = std::abs (x) / s.ceiling;
    float y = u;

    if (! (knee > u))
    {
        float decay;

        if (exponential)
        {
            decay = std::exp (-((u - 1.0f) + s.softness) / s.softness);
        }
        else
        {
            const float base = 1.0f - ((u - knee) * s.shape) / s.softness;
            decay = std::pow (base > 0.0f ? base : 0.0f, exponent);
        }

        y = (1.0f - decay) * s.softness + knee;
    }

    y = y * s.ceiling;
    y = y < 1.0f ? y : 1.0f;
    return std::copysign (y, x);
}

template <bool exponential>
void peerClipBlock (float* samples, size_t numSamples, const ClipSettings& settings) noexcept
{
    const float knee = 1.0f - settings.softness;
    const float exponent = 1.0f / settings.shape;

    for (size_t i = 0; i < numSamples; ++i)
        samples[i] = peerClip<exponential> (samples[i], settings, knee, exponent);
}

// The peer: juce::dsp::Oversampling with three 2x stages of its polyphase IIR
// half-bands at maximum quality (the filter family and steepness of ours), all
// channels through one object, and the inline curve above.
struct JuceChain
{
    JuceChain (int numChannelsIn, const Curve&)
        : numChannels (numChannelsIn),
          oversampling ((size_t) numChannelsIn, 3, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true)
    {
    }

    void prepare (int blockSize)
    {
        oversampling.initProcessing ((size_t) blockSize);
    }

    void process (float* const* channels, int numSamples, const ClipSettings& settings)
    {
        juce::dsp::AudioBlock<float> block (channels, (size_t) numChannels, (size_t) numSamples);
        auto oversampled = oversampling.processSamplesUp (block);
        const bool exponential = std::abs (static_cast<double> (settings.shape)) < 1e-6;

        for (size_t c = 0; c < oversampled.getNumChannels(); ++c)
        {
            if (exponential)
                peerClipBlock<true> (oversampled.getChannelPointer (c), oversampled.getNumSamples(), settings);
            else
                peerClipBlock<false> (oversampled.getChannelPointer (c), oversampled.getNumSamples(), settings);
        }

        oversampling.processSamplesDown (block);
    }

    int numChannels;
    juce::dsp::Oversampling<float> oversampling;
};

template <typename Chain>
void runChain (benchmark::State& state, Signal signal, int numChannels, int blockSize, const Curve& curve)
{
    Chain chain (numChannels, curve);
    chain.prepare (blockSize);
    const auto settings = settingsOf (curve);

    std::vector<std::vector<float>> sources, work;
    std::vector<float*> pointers;

    for (int c = 0; c < numChannels; ++c)
    {
        sources.push_back (makeSignal (signal, c));
        work.emplace_back ((size_t) blockSize);
    }

    for (auto& w : work)
        pointers.push_back (w.data());

    size_t position = 0;

    for (auto _ : state)
    {
        for (int c = 0; c < numChannels; ++c)
            std::memcpy (work[(size_t) c].data(), sources[(size_t) c].data() + position, sizeof (float) * (size_t) blockSize);

        chain.process (pointers.data(), blockSize, settings);
        benchmark::DoNotOptimize (pointers.data());
        benchmark::ClobberMemory();

        position += (size_t) blockSize;

        if (position + (size_t) blockSize > signalLength)
            position = 0;
    }

    state.SetItemsProcessed ((int64_t) state.iterations() * blockSize * numChannels);
}

// Only the block that follows some blocks of another signal is timed: with silence
// before it, that is the first block after silence, when the filters have come to rest
// and the code and data of the full chain may have left the caches; with the same
// signal before it, the same measurement of an ordinary block, pauses and all.
void runBlockAfter (benchmark::State& state, Signal before, int numChannels, int blockSize)
{
    constexpr int blocksBefore = 16;
    ProcessorChain chain (numChannels, defaultCurve);
    chain.prepare (blockSize);
    const auto settings = settingsOf (defaultCurve);
    std::vector<std::vector<float>> sources, quiet, work;
    std::vector<float*> pointers;

    for (int c = 0; c < numChannels; ++c)
    {
        sources.push_back (makeSignal (Signal::belowKnee, c));
        quiet.push_back (makeSignal (before, c));
        work.emplace_back ((size_t) blockSize);
    }

    for (auto& w : work)
        pointers.push_back (w.data());

    size_t position = 0;

    for (auto _ : state)
    {
        state.PauseTiming();

        for (int block = 0; block < blocksBefore; ++block)
        {
            for (int c = 0; c < numChannels; ++c)
                std::memcpy (work[(size_t) c].data(), quiet[(size_t) c].data() + position, sizeof (float) * (size_t) blockSize);

            chain.process (pointers.data(), blockSize, settings);
            position = position + 2 * (size_t) blockSize > signalLength ? 0 : position + (size_t) blockSize;
        }

        for (int c = 0; c < numChannels; ++c)
            std::memcpy (work[(size_t) c].data(), sources[(size_t) c].data() + position, sizeof (float) * (size_t) blockSize);

        state.ResumeTiming();
        chain.process (pointers.data(), blockSize, settings);
        benchmark::DoNotOptimize (pointers.data());
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed ((int64_t) state.iterations() * blockSize * numChannels);
}

const Signal allSignals[] = { Signal::silence, Signal::belowKnee, Signal::heavyClipping };
const int blockSizes[] = { 32, 64, 256, 1024, 4096 };

std::string benchmarkName (const char* chain, Signal signal, int numChannels, int blockSize, const Curve& curve = defaultCurve)
{
    return std::string (chain) + "/" + nameOf (signal) + "/" + (numChannels == 1 ? "mono" : "stereo") + "/" + std::to_string (blockSize) + (&curve == &defaultCurve ? "" : std::string ("/") + curve.name);
}

// A fixed amount of work outside Google Benchmark, for instruction counts:
// valgrind --tool=callgrind --toggle-collect='*processFixedBlocks*' halvorn_bench
//     --fixed-blocks=1000 halvorn belowKnee 2 [blockSize [powerLaw]]
// then the collected instructions / (1000 * blockSize * channels) are per host sample
// per channel (the block size defaults to 512).
template <typename Chain>
#if defined(__GNUC__)
__attribute__ ((noinline))
#endif
void
processFixedBlocks (Chain& chain, std::vector<std::vector<float>>& sources, std::vector<float*>& channels, int numBlocks,
                    int blockSize, const ClipSettings& settings)
{
    size_t position = 0;

    for (int block = 0; block < numBlocks; ++block)
    {
        for (size_t c = 0; c < channels.size(); ++c)
            std::memcpy (channels[c], sources[c].data() + position, sizeof (float) * (size_t) blockSize);

        chain.process (channels.data(), blockSize, settings);
        position = position + 2 * (size_t) blockSize > signalLength ? 0 : position + (size_t) blockSize;
    }
}

template <typename Chain>
void runFixedBlocks (Signal signal, int numChannels, int numBlocks, int blockSize, const Curve& curve)
{
    Chain chain (numChannels, curve);
    chain.prepare (blockSize);
    std::vector<std::vector<float>> sources, work;
    std::vector<float*> channels;

    for (int c = 0; c < numChannels; ++c)
    {
        sources.push_back (makeSignal (signal, c));
        work.emplace_back ((size_t) blockSize);
    }

    for (auto& w : work)
        channels.push_back (w.data());

    processFixedBlocks (chain, sources, channels, numBlocks, blockSize, settingsOf (curve));
    std::printf ("%s %s: %d blocks of %d, first output %g\n", nameOf (signal), numChannels == 1 ? "mono" : "stereo",
                 numBlocks, blockSize, (double) work[0][0]);
}

int runFixedBlocksFromArguments (int argc, char** argv)
{
    if (argc < 5)
        return 1;

    const int numBlocks = std::atoi (argv[1] + std::strlen ("--fixed-blocks="));
    const std::string chain = argv[2], signalName = argv[3];
    const int numChannels = std::atoi (argv[4]) == 1 ? 1 : 2;
    const int blockSize = argc > 5 ? std::clamp (std::atoi (argv[5]), 1, 4096) : defaultBlockSize;
    const auto& curve = argc > 6 && std::string (argv[6]) == powerCurve.name ? powerCurve : defaultCurve;
    auto signal = Signal::belowKnee;

    for (auto s : allSignals)
        if (signalName == nameOf (s))
            signal = s;

    if (chain == "halvorn")
        runFixedBlocks<HalvornChain> (signal, numChannels, numBlocks, blockSize, curve);
    else if (chain == "juce")
        runFixedBlocks<JuceChain> (signal, numChannels, numBlocks, blockSize, curve);
    else if (chain == "reference")
        runFixedBlocks<ReferenceChain> (signal, numChannels, numBlocks, blockSize, curve);
    else if (chain == "halvornPerChannel")
        runFixedBlocks<HalvornPerChannelChain> (signal, numChannels, numBlocks, blockSize, curve);
    else if (chain == "processor")
        runFixedBlocks<ProcessorChain> (signal, numChannels, numBlocks, blockSize, curve);
    else
        return 1;

    return 0;
}

// Collects nanoseconds per host sample per channel of every run, for the summary.
class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);

        for (const auto& run : runs)
        {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;

            const auto found = run.counters.find ("items_per_second");

            if (found == run.counters.end() || found->second.value <= 0.0)
                continue;

            // With --benchmark_repetitions the fastest run counts: other tenants of
            // the machine only ever add time.
            const double ns = 1.0e9 / found->second.value;
            const auto [entry, isNew] = nanosecondsPerItem.emplace (run.benchmark_name(), ns);

            if (! isNew)
                entry->second = std::min (entry->second, ns);
        }
    }

    std::map<std::string, double> nanosecondsPerItem;
};

}

int main (int argc, char** argv)
{
    // The processor runs under juce::ScopedNoDenormals, so measure with FTZ and DAZ set.
#if defined(__SSE2__) || defined(_M_X64)
    _mm_setcsr (_mm_getcsr() | 0x8040);
#endif

    if (argc > 1 && std::strncmp (argv[1], "--fixed-blocks=", std::strlen ("--fixed-blocks=")) == 0)
        return runFixedBlocksFromArguments (argc, argv);

    for (int numChannels : { 1, 2 })
    {
        for (auto signal : allSignals)
        {
            auto add = [=] (const char* chain, auto run) {
                benchmark::RegisterBenchmark (benchmarkName (chain, signal, numChannels, defaultBlockSize).c_str(),
                                              [=] (benchmark::State& s) { run (s, signal, numChannels, defaultBlockSize, defaultCurve); });
            };

            add ("halvorn", runChain<HalvornChain>);
            add ("processor", runChain<ProcessorChain>);
            add ("juce", runChain<JuceChain>);
            add ("reference", runChain<ReferenceChain>);

            if (numChannels == 2)
                add ("halvornPerChannel", runChain<HalvornPerChannelChain>);
        }

        for (auto signal : { Signal::belowKnee, Signal::heavyClipping })
        {
            benchmark::RegisterBenchmark (benchmarkName ("processor", signal, numChannels, defaultBlockSize, powerCurve).c_str(),
                                          [=] (benchmark::State& s) { runChain<ProcessorChain> (s, signal, numChannels, defaultBlockSize, powerCurve); });
            benchmark::RegisterBenchmark (benchmarkName ("juce", signal, numChannels, defaultBlockSize, powerCurve).c_str(),
                                          [=] (benchmark::State& s) { runChain<JuceChain> (s, signal, numChannels, defaultBlockSize, powerCurve); });
        }
    }

    for (auto before : { Signal::silence, Signal::belowKnee })
        benchmark::RegisterBenchmark ((std::string ("blockAfter/") + nameOf (before) + "/stereo/" + std::to_string (defaultBlockSize)).c_str(),
                                      [=] (benchmark::State& s) { runBlockAfter (s, before, 2, defaultBlockSize); });

    for (int blockSize : blockSizes)
    {
        benchmark::RegisterBenchmark (benchmarkName ("halvorn", Signal::belowKnee, 2, blockSize).c_str(),
                                      [=] (benchmark::State& s) { runChain<HalvornChain> (s, Signal::belowKnee, 2, blockSize, defaultCurve); });
        benchmark::RegisterBenchmark (benchmarkName ("processor", Signal::belowKnee, 2, blockSize).c_str(),
                                      [=] (benchmark::State& s) { runChain<ProcessorChain> (s, Signal::belowKnee, 2, blockSize, defaultCurve); });
    }

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    // Bring the core out of its idle clock before the first measurement counts.
    {
        HalvornChain warmUp (2, defaultCurve);
        warmUp.prepare (defaultBlockSize);
        std::vector<float> left ((size_t) defaultBlockSize, 0.25f), right ((size_t) defaultBlockSize, 0.25f);
        float* channels[] = { left.data(), right.data() };
        const auto settings = makeClipSettings (3.34f, 0.0f, 10.0f);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (300);

        while (std::chrono::steady_clock::now() < until)
            warmUp.process (channels, defaultBlockSize, settings);
    }

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    const auto& ns = reporter.nanosecondsPerItem;
    auto lookUp = [&ns] (const char* chain, Signal signal, int numChannels, int blockSize, const Curve& curve = defaultCurve) {
        const auto found = ns.find (benchmarkName (chain, signal, numChannels, blockSize, curve));
        return found != ns.end() ? found->second : 0.0;
    };

    std::printf ("\nns per host sample per channel, block %d; ratio = halvorn time / juce time\n", defaultBlockSize);
    std::printf ("%-14s %-7s %10s %10s %8s %9s %12s %10s\n", "signal", "layout", "halvorn", "juce", "ratio", "speed-up", "per-channel", "reference");

    for (int numChannels : { 1, 2 })
    {
        for (auto signal : allSignals)
        {
            const double ours = lookUp ("halvorn", signal, numChannels, defaultBlockSize);
            const double peer = lookUp ("juce", signal, numChannels, defaultBlockSize);

            if (ours > 0.0 && peer > 0.0)
                std::printf ("%-14s %-7s %10.2f %10.2f %8.3f %8.2fx %12.2f %10.2f\n", nameOf (signal), numChannels == 1 ? "mono" : "stereo",
                             ours, peer, ours / peer, peer / ours,
                             lookUp ("halvornPerChannel", signal, numChannels, defaultBlockSize),
                             lookUp ("reference", signal, numChannels, defaultBlockSize));
        }
    }

    const auto reference = ns.find (benchmarkName ("halvorn", Signal::belowKnee, 2, 1024));

    if (reference != ns.end())
    {
        std::printf ("\nhalvorn belowKnee stereo by block size, relative to block 1024\n");

        for (int blockSize : blockSizes)
        {
            const auto found = ns.find (benchmarkName ("halvorn", Signal::belowKnee, 2, blockSize));

            if (found != ns.end())
                std::printf ("%6d %10.2f ns %8.3f\n", blockSize, found->second, found->second / reference->second);
        }
    }

    // The processor's goals, each a ratio within this run.
    std::printf ("\nprocessBlock against the JUCE peer chain, block %d (speed-up = peer time / processor time)\n", defaultBlockSize);
    std::printf ("%-14s %-7s %-9s %10s %10s %9s\n", "signal", "layout", "curve", "processor", "juce", "speed-up");

    for (int numChannels : { 1, 2 })
        for (const auto* curve : { &defaultCurve, &powerCurve })
            for (auto signal : allSignals)
            {
                const double ours = lookUp ("processor", signal, numChannels, defaultBlockSize, *curve);
                const double peer = lookUp ("juce", signal, numChannels, defaultBlockSize, *curve);

                if (ours > 0.0 && peer > 0.0)
                    std::printf ("%-14s %-7s %-9s %10.2f %10.2f %8.2fx\n", nameOf (signal), numChannels == 1 ? "mono" : "stereo",
                                 curve->name, ours, peer, peer / ours);
            }

    struct Goal
    {
        std::string what;
        double measured;
        bool atLeast;
        double target;
    };

    const auto speedUp = [&] (Signal signal, int numChannels, const Curve& curve) {
        const double ours = lookUp ("processor", signal, numChannels, defaultBlockSize, curve);
        return ours > 0.0 ? lookUp ("juce", signal, numChannels, defaultBlockSize, curve) / ours : 0.0;
    };

    const auto ratio = [] (double a, double b) { return a > 0.0 && b > 0.0 ? a / b : 0.0; };
    const auto stereoBelow = lookUp ("processor", Signal::belowKnee, 2, defaultBlockSize);
    const auto afterSilence = ns.find ("blockAfter/silence/stereo/" + std::to_string (defaultBlockSize));
    const auto afterMusic = ns.find ("blockAfter/belowKnee/stereo/" + std::to_string (defaultBlockSize));

    const Goal goals[] = {
        { "stereo, below the knee, default curve: speed-up", speedUp (Signal::belowKnee, 2, defaultCurve), true, 5.0 },
        { "stereo, heavy clipping, default curve: speed-up", speedUp (Signal::heavyClipping, 2, defaultCurve), true, 3.5 },
        { "stereo, below the knee, power-law preset: speed-up", speedUp (Signal::belowKnee, 2, powerCurve), true, 5.0 },
        { "stereo, heavy clipping, power-law preset: speed-up", speedUp (Signal::heavyClipping, 2, powerCurve), true, 3.5 },
        { "mono, below the knee, default curve: speed-up", speedUp (Signal::belowKnee, 1, defaultCurve), true, 3.0 },
        { "stereo silence: times cheaper than below the knee",
          ratio (stereoBelow, lookUp ("processor", Signal::silence, 2, defaultBlockSize)), true, 20.0 },
        { "first block after silence / block after music (<= 1 + 5 % noise)",
          afterSilence != ns.end() && afterMusic != ns.end() ? ratio (afterSilence->second, afterMusic->second) : 0.0, false, 1.05 },
        { "blocks of 32 / blocks of 512, per sample (stereo, below the knee)",
          ratio (lookUp ("processor", Signal::belowKnee, 2, 32), stereoBelow), false, 1.10 },
    };

    std::printf ("\n%-68s %9s %8s  %s\n", "goal", "measured", "target", "");

    for (const auto& goal : goals)
    {
        const bool met = goal.measured > 0.0 && (goal.atLeast ? goal.measured >= goal.target : goal.measured <= goal.target);
        std::printf ("%-68s %9.3f %s%6.2f  %s\n", goal.what.c_str(), goal.measured, goal.atLeast ? ">=" : "<=", goal.target,
                     goal.measured <= 0.0 ? "not measured" : met ? "met"
                                                                 : "not met");
    }

    for (auto signal : allSignals)
    {
        const double mono = lookUp ("processor", signal, 1, defaultBlockSize);
        const double stereo = lookUp ("processor", signal, 2, defaultBlockSize) * 2.0;

        if (mono > 0.0 && stereo > 0.0)
            std::printf ("mono instance / stereo instance, %s: %.3f\n", nameOf (signal), mono / stereo);
    }

    const auto processorReference = ns.find (benchmarkName ("processor", Signal::belowKnee, 2, 1024));

    if (processorReference != ns.end())
    {
        std::printf ("\nprocessor belowKnee stereo by block size, relative to block 1024\n");

        for (int blockSize : blockSizes)
        {
            const auto found = ns.find (benchmarkName ("processor", Signal::belowKnee, 2, blockSize));

            if (found != ns.end())
                std::printf ("%6d %10.2f ns %8.3f\n", blockSize, found->second, found->second / processorReference->second);
        }
    }

    benchmark::Shutdown();
    return 0;
}
