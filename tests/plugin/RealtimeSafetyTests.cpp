#include "AllocationCounter.h"
#include "plugin/HalvornAudioProcessor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#if JUCE_INTEL && JUCE_USE_SSE_INTRINSICS
#include <xmmintrin.h>
#endif

using namespace halvorn;

TEST (RealtimeSafety, CountingAllocatorSeesAnAllocation)
{
    size_t allocations = 0, releases = 0;
    {
        ScopedAllocationCounter counter;
        auto boxed = std::make_unique<std::string> (200, 'x');
        juce::Array<int> grown;
        grown.add (1, 2, 3);
        grown.clear();
        boxed.reset();
        allocations = counter.allocations();
        releases = counter.releases();
    }
    EXPECT_GE (allocations, 2u);
    EXPECT_GE (releases, 2u);
}

TEST (RealtimeSafety, ProcessBlockNeverAllocatesOrFrees)
{
    struct Case
    {
        int channels;
        double rate;
        int maxBlock;
    };
    const Case cases[] = { { 2, 44100.0, 512 }, { 1, 48000.0, 1024 }, { 2, 8000.0, 4096 } };

    for (const auto& c : cases)
    {
        HalvornAudioProcessor processor;
        juce::AudioProcessor::BusesLayout layout;
        const auto set = c.channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        ASSERT_TRUE (processor.setBusesLayout (layout));
        processor.prepareToPlay (c.rate, c.maxBlock);

        // Buffers of every size used below exist before the counter is armed; sizes beyond
        // the prepared maximum exercise the splitting path.
        std::vector<juce::AudioBuffer<float>> buffers;
        for (int size : { 0, 1, 31, c.maxBlock / 2, c.maxBlock, c.maxBlock * 3 + 7 })
            buffers.emplace_back (c.channels, size);

        std::mt19937 random (7);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        std::uniform_real_distribution<float> sample (-4.0f, 4.0f);
        juce::MidiBuffer midi;
        const auto& parameters = processor.getParameters();

        size_t allocations = 0, releases = 0;

        for (int block = 0; block < 300; ++block)
        {
            auto& buffer = buffers[(size_t) block % buffers.size()];
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (ch, i, sample (random));

            if (block % 3 == 0)
                parameters[block % parameters.size()]->setValue (unit (random));

            if (block == 150 && buffer.getNumSamples() > 0)
                buffer.setSample (0, 0, std::numeric_limits<float>::quiet_NaN());

            // Finite, but beyond what the filters can hold: only this channel restarts.
            if (block == 200 && buffer.getNumSamples() > 0)
                buffer.setSample (c.channels - 1, 0, 3.4e38f);

            ScopedAllocationCounter counter;
            processor.processBlock (buffer, midi);
            allocations += counter.allocations();
            releases += counter.releases();
        }

        EXPECT_EQ (allocations, 0u) << c.channels << " channels at " << c.rate;
        EXPECT_EQ (releases, 0u) << c.channels << " channels at " << c.rate;
    }
}

// The chain flushes denormals to zero itself, whatever mode the host's thread is in, and
// hands the thread back in the mode it was given: blocks of denormal and tiny input give
// the same bits with and without the host setting the flush flags, and after each block the
// control bits are the host's own (the exception flags that record what happened are not
// part of the mode).
TEST (RealtimeSafety, ProcessBlockFlushesDenormalsAndLeavesTheHostsFloatingPointMode)
{
#if JUCE_INTEL && JUCE_USE_SSE_INTRINSICS
    constexpr unsigned int flushFlags = 0x8040, exceptionFlags = 0x3f;
    const auto saved = _mm_getcsr();

    const auto render = [&] (unsigned int hostMode) {
        HalvornAudioProcessor processor;
        processor.prepareToPlay (48000.0, 64);
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        std::vector<std::uint32_t> bits;
        const float tiny = std::numeric_limits<float>::denorm_min();

        for (int block = 0; block < 8; ++block)
        {
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (channel, i, (i % 3 == 0 ? 1.0e-38f : tiny * (float) (i + 1)) * (channel == 0 ? 1.0f : -1.0f));

            _mm_setcsr (hostMode);
            processor.processBlock (buffer, midi);
            const auto after = _mm_getcsr();
            _mm_setcsr (saved);
            EXPECT_EQ (after & ~exceptionFlags, hostMode & ~exceptionFlags) << "block " << block;

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                {
                    std::uint32_t word;
                    const float x = buffer.getSample (channel, i);
                    std::memcpy (&word, &x, sizeof (word));
                    bits.push_back (word);
                }
        }

        return bits;
    };

    const auto plain = saved & ~(flushFlags | exceptionFlags);
    EXPECT_EQ (render (plain), render (plain | flushFlags));
#else
    GTEST_SKIP() << "the flush flags are checked where the SSE control register exists";
#endif
}
