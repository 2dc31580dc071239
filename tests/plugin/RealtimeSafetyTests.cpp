#include "AllocationCounter.h"
#include "plugin/HalvornAudioProcessor.h"

#include <gtest/gtest.h>

#include <random>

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
