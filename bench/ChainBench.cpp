// Cost of the 8x clipping chain (upsample, the clip curve on every 8x sample,
// downsample), against a peer chain built from juce::dsp::Oversampling with the same
// curve: what a JUCE developer would reach for. Items are host samples per channel.

#include "dsp/ClipCurve.h"
#include "dsp/Oversampler.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#if defined (__SSE2__) || defined (_M_X64)
 #include <xmmintrin.h>
#endif

namespace
{
    constexpr int defaultBlockSize = 512;
    constexpr size_t signalLength = 48000;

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
            case Signal::silence:       return "silence";
            case Signal::belowKnee:     return "belowKnee";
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

    struct HalvornChain
    {
        explicit HalvornChain (int numChannelsIn) : numChannels (numChannelsIn) {}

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
                clipBlock (os.getLargeBuffer(), Oversampler::factor * numSamples, settings);
                os.downsample (channels[c], numSamples);
            }
        }

        int numChannels;
        std::array<Oversampler, 2> oversamplers;
    };

    struct JuceChain
    {
        explicit JuceChain (int numChannelsIn)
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

            for (size_t c = 0; c < oversampled.getNumChannels(); ++c)
            {
                auto* samples = oversampled.getChannelPointer (c);

                for (size_t i = 0; i < oversampled.getNumSamples(); ++i)
                    samples[i] = clipSample (samples[i], settings);
            }

            oversampling.processSamplesDown (block);
        }

        int numChannels;
        juce::dsp::Oversampling<float> oversampling;
    };

    template <typename Chain>
    void runChain (benchmark::State& state, Signal signal, int numChannels, int blockSize)
    {
        Chain chain (numChannels);
        chain.prepare (blockSize);
        const auto settings = makeClipSettings (3.34f, 0.0f, 10.0f);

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

    std::string benchmarkName (const char* chain, Signal signal, int numChannels, int blockSize)
    {
        return std::string (chain) + "/" + nameOf (signal) + "/" + (numChannels == 1 ? "mono" : "stereo") + "/" + std::to_string (blockSize);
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

                if (found != run.counters.end() && found->second.value > 0.0)
                    nanosecondsPerItem[run.benchmark_name()] = 1.0e9 / found->second.value;
            }
        }

        std::map<std::string, double> nanosecondsPerItem;
    };

    const Signal allSignals[] = { Signal::silence, Signal::belowKnee, Signal::heavyClipping };
    const int blockSizes[] = { 32, 64, 256, 1024, 4096 };
}

int main (int argc, char** argv)
{
    // The processor runs under juce::ScopedNoDenormals, so measure with FTZ and DAZ set.
   #if defined (__SSE2__) || defined (_M_X64)
    _mm_setcsr (_mm_getcsr() | 0x8040);
   #endif

    for (int numChannels : { 1, 2 })
    {
        for (auto signal : allSignals)
        {
            benchmark::RegisterBenchmark (benchmarkName ("halvorn", signal, numChannels, defaultBlockSize).c_str(),
                                          [=] (benchmark::State& s) { runChain<HalvornChain> (s, signal, numChannels, defaultBlockSize); });
            benchmark::RegisterBenchmark (benchmarkName ("juce", signal, numChannels, defaultBlockSize).c_str(),
                                          [=] (benchmark::State& s) { runChain<JuceChain> (s, signal, numChannels, defaultBlockSize); });
        }
    }

    for (int blockSize : blockSizes)
        benchmark::RegisterBenchmark (benchmarkName ("halvorn", Signal::belowKnee, 2, blockSize).c_str(),
                                      [=] (benchmark::State& s) { runChain<HalvornChain> (s, Signal::belowKnee, 2, blockSize); });

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    const auto& ns = reporter.nanosecondsPerItem;
    std::printf ("\nns per host sample per channel, block %d; ratio = halvorn time / juce time\n", defaultBlockSize);
    std::printf ("%-14s %-7s %10s %10s %8s %9s\n", "signal", "layout", "halvorn", "juce", "ratio", "speed-up");

    for (int numChannels : { 1, 2 })
    {
        for (auto signal : allSignals)
        {
            const auto ours = ns.find (benchmarkName ("halvorn", signal, numChannels, defaultBlockSize));
            const auto peer = ns.find (benchmarkName ("juce", signal, numChannels, defaultBlockSize));

            if (ours != ns.end() && peer != ns.end())
                std::printf ("%-14s %-7s %10.2f %10.2f %8.3f %8.2fx\n", nameOf (signal), numChannels == 1 ? "mono" : "stereo",
                             ours->second, peer->second, ours->second / peer->second, peer->second / ours->second);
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

    benchmark::Shutdown();
    return 0;
}
