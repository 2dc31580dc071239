// Cost of the 8x clipping chain (upsample, the clip curve on every 8x sample,
// downsample) and of the whole processBlock, against a peer chain built from
// juce::dsp::Oversampling with the same curve: what a JUCE developer would reach for,
// at its best (see README.md in this folder). Items are host samples per channel.

#include "dsp/ClipCurve.h"
#include "dsp/LanePath.h"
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
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

#if defined(__linux__)
#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <unistd.h>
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

// One measured side of a goal: a chain, its signal and buffers, run in turns. Each turn
// returns the time it took per host sample per channel, in nanoseconds, and the CPU
// cycles where the counter is open.
class Workload
{
public:
    virtual ~Workload() = default;

    // Runs one turn and returns its nanoseconds per host sample per channel.
    virtual double runTurn() = 0;

    // Cycles per host sample per channel of the last turn; 0 without a counter.
    double lastCycles = 0.0;
};

// Cycles of this thread in user space through perf_event_open, where the kernel allows
// it (not in most virtual machines, nor with a strict perf_event_paranoid).
class CycleCounter
{
public:
    CycleCounter()
    {
#if defined(__linux__)
        perf_event_attr attributes {};
        attributes.type = PERF_TYPE_HARDWARE;
        attributes.size = sizeof (attributes);
        attributes.config = PERF_COUNT_HW_CPU_CYCLES;
        attributes.exclude_kernel = 1;
        attributes.exclude_hv = 1;
        descriptor = (int) syscall (SYS_perf_event_open, &attributes, 0, -1, -1, 0);

        if (descriptor < 0)
            why = std::strerror (errno);
#else
        why = "no perf_event_open on this system";
#endif
    }

    ~CycleCounter()
    {
#if defined(__linux__)
        if (descriptor >= 0)
            close (descriptor);
#endif
    }

    bool isOpen() const { return descriptor >= 0; }
    const std::string& whyNot() const { return why; }

    std::uint64_t read() const
    {
        std::uint64_t value = 0;
#if defined(__linux__)
        if (descriptor >= 0 && ::read (descriptor, &value, sizeof (value)) != (ssize_t) sizeof (value))
            value = 0;
#endif
        return value;
    }

private:
    int descriptor = -1;
    std::string why;
};

CycleCounter& cycleCounter()
{
    static CycleCounter counter;
    return counter;
}

// Signal blocks through one chain, about the same number of host samples each turn
// whatever the block size, so that short blocks are not measured over shorter times.
template <typename Chain>
class BlockWorkload : public Workload
{
public:
    BlockWorkload (Signal signal, int numChannelsIn, int blockSizeIn, const Curve& curve)
        : chain (numChannelsIn, curve),
          settings (settingsOf (curve)),
          numChannels (numChannelsIn),
          blockSize (blockSizeIn),
          blocksPerTurn (std::max (1, samplesPerTurn / blockSizeIn))
    {
        chain.prepare (blockSize);

        for (int c = 0; c < numChannels; ++c)
        {
            sources.push_back (makeSignal (signal, c));
            work.emplace_back ((size_t) blockSize);
        }

        for (auto& w : work)
            pointers.push_back (w.data());
    }

    double runTurn() override
    {
        const auto cyclesBefore = cycleCounter().read();
        const auto start = std::chrono::steady_clock::now();

        for (int block = 0; block < blocksPerTurn; ++block)
            runBlock();

        const auto elapsed = std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - start).count();
        const double items = (double) blocksPerTurn * blockSize * numChannels;
        lastCycles = (double) (cycleCounter().read() - cyclesBefore) / items;
        return elapsed / items;
    }

protected:
    void runBlock()
    {
        for (int c = 0; c < numChannels; ++c)
            std::memcpy (work[(size_t) c].data(), sources[(size_t) c].data() + position, sizeof (float) * (size_t) blockSize);

        chain.process (pointers.data(), blockSize, settings);
        benchmark::DoNotOptimize (pointers.data());
        benchmark::ClobberMemory();
        position = position + 2 * (size_t) blockSize > signalLength ? 0 : position + (size_t) blockSize;
    }

    static constexpr int samplesPerTurn = 16384;

    Chain chain;
    ClipSettings settings;
    int numChannels, blockSize, blocksPerTurn;
    std::vector<std::vector<float>> sources, work;
    std::vector<float*> pointers;
    size_t position = 0;
};

// The processor's block that follows sixteen untimed blocks of another signal: after
// silence that is the first block with the filters at rest and the chain's code and data
// perhaps out of the caches; after the same signal, an ordinary block measured the same way.
class BlockAfterWorkload : public Workload
{
public:
    BlockAfterWorkload (Signal before, int numChannels, int blockSizeIn)
        : blockSize (blockSizeIn),
          items ((double) blockSizeIn * numChannels),
          timed (numChannels, defaultCurve)
    {
        timed.prepare (blockSize);

        for (int c = 0; c < numChannels; ++c)
        {
            quiet.push_back (makeSignal (before, c));
            music.push_back (makeSignal (Signal::belowKnee, c));
            work.emplace_back ((size_t) blockSize);
        }

        for (auto& w : work)
            pointers.push_back (w.data());
    }

    double runTurn() override
    {
        constexpr int blocksBefore = 16, timedBlocks = 16;
        double total = 0.0;

        for (int turn = 0; turn < timedBlocks; ++turn)
        {
            for (int block = 0; block < blocksBefore; ++block)
            {
                fill (quiet);
                timed.process (pointers.data(), blockSize, settingsOf (defaultCurve));
                advance();
            }

            fill (music);
            const auto start = std::chrono::steady_clock::now();
            timed.process (pointers.data(), blockSize, settingsOf (defaultCurve));
            benchmark::DoNotOptimize (pointers.data());
            benchmark::ClobberMemory();
            total += std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - start).count();
        }

        return total / (timedBlocks * items);
    }

private:
    void fill (const std::vector<std::vector<float>>& from)
    {
        for (size_t c = 0; c < work.size(); ++c)
            std::memcpy (work[c].data(), from[c].data() + position, sizeof (float) * (size_t) blockSize);
    }

    void advance() { position = position + 2 * (size_t) blockSize > signalLength ? 0 : position + (size_t) blockSize; }

    int blockSize;
    double items;
    ProcessorChain timed;
    std::vector<std::vector<float>> quiet, music, work;
    std::vector<float*> pointers;
    size_t position = 0;
};

// The latency floor of one channel: the stage next to the 8x rate takes four samples per
// host sample, and each is an all-pass step whose output feeds the next through a
// subtract, a multiply and an add. However the rest of the work is laid out, a channel
// cannot go faster than that chain, and a mono channel has no other channel to overlap it
// with. This times the chain alone: the same three float operations, depending on each
// other the same way, four per host sample.
class RecursionFloorWorkload : public Workload
{
public:
    RecursionFloorWorkload()
    {
        for (size_t i = 0; i < inputs.size(); ++i)
            inputs[i] = 0.25f * std::sin (0.01f * (float) i);
    }

    double runTurn() override
    {
        constexpr size_t mask = numInputs - 1;
        const float coefficient = 0.6569f;
        float y = last;
        const auto start = std::chrono::steady_clock::now();

        for (size_t n = 0; n < 4 * (size_t) samplesPerTurn; ++n)
            y = ((inputs[n & mask] - y) * coefficient) + inputs[(n + 1) & mask];

        benchmark::DoNotOptimize (y);
        last = y;
        return std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - start).count() / samplesPerTurn;
    }

private:
    static constexpr size_t numInputs = 4096;
    static constexpr int samplesPerTurn = 16384;
    std::array<float, numInputs> inputs {};
    float last = 0.0f;
};

template <typename Chain>
std::unique_ptr<Workload> makeWorkload (Signal signal, int numChannels, int blockSize = defaultBlockSize, const Curve& curve = defaultCurve)
{
    return std::make_unique<BlockWorkload<Chain>> (signal, numChannels, blockSize, curve);
}

double median (std::vector<double> values)
{
    if (values.empty())
        return 0.0;

    std::sort (values.begin(), values.end());
    const auto middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
}

struct Comparison
{
    std::vector<double> ratios; // one per repetition
    std::vector<double> cycles; // cycles per sample per channel of the first side, per repetition
    double firstNanoseconds = 0.0, secondNanoseconds = 0.0;
};

// The two sides take turns, a few of each per repetition in the order first, second,
// second, first, ..., so that a change in the machine's load or clock falls on both
// alike. Other tenants only ever add time, so each side's fastest turn of a repetition
// stands for it; the repetition's ratio is second / first.
Comparison compare (Workload& first, Workload& second, int repetitions)
{
    constexpr int turnsPerSide = 4;
    Comparison result;
    std::vector<double> firstTimes, secondTimes;

    // One untimed turn each, so that neither side starts with cold caches.
    first.runTurn();
    second.runTurn();

    for (int repetition = 0; repetition < repetitions; ++repetition)
    {
        double bestFirst = 1.0e300, bestSecond = 1.0e300, cyclesOfBest = 0.0;

        for (int turn = 0; turn < turnsPerSide; ++turn)
        {
            const bool firstLeads = (turn + repetition) % 2 == 0;
            auto& leader = firstLeads ? first : second;
            auto& follower = firstLeads ? second : first;
            const double leaderTime = leader.runTurn();
            const double followerTime = follower.runTurn();
            const double firstTime = firstLeads ? leaderTime : followerTime;
            const double secondTime = firstLeads ? followerTime : leaderTime;

            if (firstTime < bestFirst)
            {
                bestFirst = firstTime;
                cyclesOfBest = first.lastCycles;
            }

            bestSecond = std::min (bestSecond, secondTime);
        }

        result.ratios.push_back (bestSecond / bestFirst);
        result.cycles.push_back (cyclesOfBest);
        firstTimes.push_back (bestFirst);
        secondTimes.push_back (bestSecond);
    }

    result.firstNanoseconds = median (firstTimes);
    result.secondNanoseconds = median (secondTimes);
    return result;
}

struct Goal
{
    std::string what;
    bool atLeast;
    double target;
    // Builds the two sides; the goal's figure is scale * (second / first).
    std::function<std::pair<std::unique_ptr<Workload>, std::unique_ptr<Workload>>()> sides;
    double scale = 1.0;
    bool reportCycles = false;
};

std::vector<Goal> makeGoals()
{
    using Sides = std::pair<std::unique_ptr<Workload>, std::unique_ptr<Workload>>;

    const auto againstPeer = [] (Signal signal, int numChannels, const Curve& curve) {
        return [=] { return Sides { makeWorkload<ProcessorChain> (signal, numChannels, defaultBlockSize, curve),
                                    makeWorkload<JuceChain> (signal, numChannels, defaultBlockSize, curve) }; };
    };

    std::vector<Goal> goals;
    goals.push_back ({ "stereo, below the knee, default curve: x the peer", true, 8.0, againstPeer (Signal::belowKnee, 2, defaultCurve) });
    goals.back().reportCycles = true;
    goals.push_back ({ "stereo, heavy clipping, default curve: x the peer", true, 5.0, againstPeer (Signal::heavyClipping, 2, defaultCurve) });
    goals.push_back ({ "stereo, below the knee, power-law preset: x the peer", true, 5.0, againstPeer (Signal::belowKnee, 2, powerCurve) });
    goals.push_back ({ "stereo, heavy clipping, power-law preset: x the peer", true, 3.5, againstPeer (Signal::heavyClipping, 2, powerCurve) });
    goals.push_back ({ "mono, below the knee, default curve: x the peer", true, 3.0, againstPeer (Signal::belowKnee, 1, defaultCurve) });
    goals.push_back ({ "mono per channel / stereo per channel, below the knee", false, 1.15, [] {
                          return Sides { makeWorkload<ProcessorChain> (Signal::belowKnee, 2), makeWorkload<ProcessorChain> (Signal::belowKnee, 1) };
                      } });
    goals.push_back ({ "stereo silence: times cheaper than below the knee", true, 20.0, [] {
                          return Sides { makeWorkload<ProcessorChain> (Signal::silence, 2), makeWorkload<ProcessorChain> (Signal::belowKnee, 2) };
                      } });
    goals.push_back ({ "first block after silence / block after music (<= 1 + 5 % noise)", false, 1.05, [] {
                          return Sides { std::make_unique<BlockAfterWorkload> (Signal::belowKnee, 2, defaultBlockSize),
                                         std::make_unique<BlockAfterWorkload> (Signal::silence, 2, defaultBlockSize) };
                      } });
    goals.push_back ({ "blocks of 32 / blocks of 512, per sample (stereo, below the knee)", false, 1.10, [] {
                          return Sides { makeWorkload<ProcessorChain> (Signal::belowKnee, 2, defaultBlockSize),
                                         makeWorkload<ProcessorChain> (Signal::belowKnee, 2, 32) };
                      } });
    return goals;
}

// The goal for cycles per host sample per channel, stereo below the knee.
constexpr double cyclesTarget = 30.0;

void printGoals (int repetitions)
{
    std::printf ("\ngoals: the processor (lane path %s) and its peer (or the two cases) in turns, %d repetitions;\n"
                 "each goal is judged on the median of the per-repetition ratios (spread: lowest .. highest)\n\n",
                 lanes::nameOf (lanes::chosenPath()), repetitions);
    std::printf ("%-68s %9s %8s  %-8s %s\n", "goal", "median", "target", "verdict", "spread");

    std::vector<double> cycles;

    for (const auto& goal : makeGoals())
    {
        auto [first, second] = goal.sides();
        const auto comparison = compare (*first, *second, repetitions);
        std::vector<double> figures;

        for (double r : comparison.ratios)
            figures.push_back (goal.scale * r);

        const double measured = median (figures);
        const bool met = goal.atLeast ? measured >= goal.target : measured <= goal.target;
        std::printf ("%-68s %9.3f %s%6.2f  %-8s %.3f .. %.3f  (%.2f / %.2f ns)\n", goal.what.c_str(), measured,
                     goal.atLeast ? ">=" : "<=", goal.target, met ? "met" : "not met",
                     *std::min_element (figures.begin(), figures.end()), *std::max_element (figures.begin(), figures.end()),
                     comparison.secondNanoseconds, comparison.firstNanoseconds);
        std::fflush (stdout);

        if (goal.reportCycles)
            cycles = comparison.cycles;
    }

    if (cycleCounter().isOpen() && ! cycles.empty())
    {
        const double measured = median (cycles);
        std::printf ("%-68s %9.2f <=%6.2f  %-8s %.2f .. %.2f\n", "cycles per host sample per channel, stereo, below the knee",
                     measured, cyclesTarget, measured <= cyclesTarget ? "met" : "not met",
                     *std::min_element (cycles.begin(), cycles.end()), *std::max_element (cycles.begin(), cycles.end()));
    }
    else
    {
        std::printf ("%-68s %9s <=%6.2f  %-8s (perf_event_open: %s)\n", "cycles per host sample per channel, stereo, below the knee",
                     "-", cyclesTarget, "not measured", cycleCounter().whyNot().c_str());
    }
}

// What bounds the two goals that measure the processor against itself, measured the same
// way as the goals: the mono channel against its latency floor, and the fixed cost of a
// block against what blocks of 32 may add.
void printBounds (int repetitions)
{
    std::printf ("\nbounds, measured the same way:\n");

    {
        RecursionFloorWorkload floor;
        auto mono = makeWorkload<ProcessorChain> (Signal::belowKnee, 1);
        auto stereo = makeWorkload<ProcessorChain> (Signal::belowKnee, 2);
        const auto monoAgainstFloor = compare (floor, *mono, repetitions);
        const auto floorAgainstStereo = compare (*stereo, floor, repetitions);
        std::printf ("  mono's latency floor, 4 dependent all-pass steps per host sample: %.2f ns; mono takes %.3f x that (%.2f ns)\n",
                     monoAgainstFloor.firstNanoseconds, median (monoAgainstFloor.ratios), monoAgainstFloor.secondNanoseconds);
        std::printf ("  so mono per channel / stereo per channel cannot go below %.3f here (stereo %.2f ns per channel)\n",
                     median (floorAgainstStereo.ratios), floorAgainstStereo.firstNanoseconds);
    }

    {
        const auto fixedCost = [repetitions] (auto pass512, auto pass32) {
            const auto comparison = compare (*pass512, *pass32, repetitions);
            return std::pair { (median (comparison.ratios) - 1.0) * 32 * 2 * comparison.firstNanoseconds, comparison.firstNanoseconds };
        };
        const auto [processor, perSample] = fixedCost (makeWorkload<ProcessorChain> (Signal::belowKnee, 2, defaultBlockSize),
                                                       makeWorkload<ProcessorChain> (Signal::belowKnee, 2, 32));
        const double pass = fixedCost (makeWorkload<HalvornChain> (Signal::belowKnee, 2, defaultBlockSize),
                                       makeWorkload<HalvornChain> (Signal::belowKnee, 2, 32))
                                .first;
        std::printf ("  what a block of 32 stereo samples costs beyond blocks of 512: %.0f ns, of which the 8x pass alone %.0f ns;\n"
                     "  blocks of 32 / 512 <= 1.10 allows %.0f ns (each block's last sample has to get through all six stages and\n"
                     "  the curve before the block ends, and the recursions of the stages before the last wait on each other)\n",
                     processor, pass, 0.10 * 32 * 2 * perSample);
    }
}

// The detailed listing (--details): every chain, signal and block size through Google
// Benchmark, one after another. It is for looking, not judging; the goals above are.
void registerDetails()
{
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
}

// Brings the core out of its idle clock before the first measurement counts.
void warmUp()
{
    HalvornChain chain (2, defaultCurve);
    chain.prepare (defaultBlockSize);
    std::vector<float> left ((size_t) defaultBlockSize, 0.25f), right ((size_t) defaultBlockSize, 0.25f);
    float* channels[] = { left.data(), right.data() };
    const auto settings = settingsOf (defaultCurve);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (300);

    while (std::chrono::steady_clock::now() < until)
        chain.process (channels, defaultBlockSize, settings);
}

struct Options
{
    int repetitions = 11;
    bool details = false;
    bool goals = true;
};

// Takes the bench's own options out of argv and leaves Google Benchmark's.
Options takeOptions (int& argc, char** argv)
{
    Options options;
    int kept = 1;

    for (int i = 1; i < argc; ++i)
    {
        const std::string argument (argv[i]);

        if (argument.rfind ("--repetitions=", 0) == 0)
            options.repetitions = std::max (1, std::atoi (argument.c_str() + std::strlen ("--repetitions=")));
        else if (argument == "--details")
            options.details = true;
        else if (argument == "--no-goals")
            options.goals = false;
        else
        {
            options.details = options.details || argument.rfind ("--benchmark_", 0) == 0;
            argv[kept++] = argv[i];
        }
    }

    argc = kept;
    return options;
}
}

int main (int argc, char** argv)
{
    // The processor runs under juce::ScopedNoDenormals, so measure with FTZ and DAZ set.
#if defined(__SSE2__) || defined(_M_X64)
    _mm_setcsr (_mm_getcsr() | 0x8040);
#endif

    if (argc > 1 && std::strncmp (argv[1], "--fixed-blocks=", std::strlen ("--fixed-blocks=")) == 0)
        return runFixedBlocksFromArguments (argc, argv);

    const auto options = takeOptions (argc, argv);
    warmUp();

    if (options.details)
    {
        registerDetails();
        benchmark::Initialize (&argc, argv);

        if (benchmark::ReportUnrecognizedArguments (argc, argv))
            return 1;

        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    else if (argc > 1)
    {
        std::fprintf (stderr, "halvorn_bench: unknown argument %s\n", argv[1]);
        return 1;
    }

    if (options.goals)
        printGoals (options.repetitions);
    printBounds (options.repetitions);

    return 0;
}
