/*
 * Drives processors with seeded random settings, block sizes and signals, and checks the samples
 * that come back. In the first test each block follows one order: settings move, input is written
 * into shared storage, the bound is taken from those settings, and processBlock then overwrites
 * the storage in place. One generator feeds both the settings and the block sizes, another the
 * signal, so a failing seed can be replayed. The second test sends one extreme sample per channel
 * and then checks that a plain sine gets through again.
 */
#include "AllocationCounter.h"
#include "ReliabilitySupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

using namespace halvorn;

using namespace ReliabilitySupport;

// What a host and a restless user do to a running processor: every parameter jumping at
// random, often to either end of its range, while the block size changes with every call,
// sometimes to nothing and sometimes past the size given to prepareToPlay. The input is
// loud, quiet, silent or briefly not a number. Whatever happens, the output stays finite
// and inside the bound its settings promise, and processBlock never touches the heap.
namespace
{
struct Case
{
    int channels;
    double sampleRate;
    int maxBlockSize;
    int blocks;
    unsigned seed;
};

class Input
{
public:
    explicit Input (unsigned seed)
        : random (seed)
    {}

    // A new character for the next stretch of blocks: level, tone and noise.
    void change()
    {
        // Kinds 5 to 9 all reach the default branch of fill, so about half of the stretches are a
        // sine with a little noise.
        std::uniform_int_distribution<int> kind (0, 9);
        std::uniform_real_distribution<float> level (0.0f, 8.0f);
        // In cycles per sample: at 44100 Hz, 0.0005 is about 22 Hz and 0.4 is 17640 Hz.
        std::uniform_real_distribution<float> frequency (0.0005f, 0.4f);
        character = kind (random);
        amplitude = level (random);
        step = frequency (random);
    }

    void fill (float* const* channels, int numChannels, int numSamples)
    {
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

        for (int i = 0; i < numSamples; ++i)
        {
            phase += step;
            float value;

            switch (character)
            {
                case 0: value = 0.0f; break;
                case 1: value = 1.0e-30f * noise (random); break;
                case 2: value = amplitude * noise (random); break;
                case 3: value = amplitude * (std::fmod (phase, 1.0f) < 0.5f ? 1.0f : -1.0f); break;
                case 4: value = amplitude; break;
                default: value = amplitude * std::sin (6.2831853f * phase) + 0.1f * noise (random); break;
            }

            // The second channel is inverted, scaled and given noise of its own, so the two
            // channels differ: a value of 1.0 becomes something between -0.75 and -0.65.
            for (int c = 0; c < numChannels; ++c)
                channels[c][i] = c == 0 ? value : -0.7f * value + 0.05f * noise (random);
        }

        // Dropping whole cycles leaves the waveform as it was and keeps the float small; in a
        // phase that grew without end, a step of 0.0005 would in time be rounded away.
        phase = std::fmod (phase, 1.0f);
    }

private:
    std::mt19937 random;
    int character = 5;
    float amplitude = 1.0f;
    float step = 0.01f;
    float phase = 0.0f;
};

void jumpParameters (HalvornAudioProcessor& processor, std::mt19937& random)
{
    std::uniform_int_distribution<int> where (0, 3);
    std::uniform_real_distribution<float> anywhere (0.0f, 1.0f);
    // On each call a parameter has a chance of 0.1 to land on its minimum, 0.1 on its maximum and
    // 0.2 on a random value; otherwise it stays put.
    std::bernoulli_distribution moves (0.4);

    for (auto* parameter : processor.getParameters())
    {
        if (! moves (random))
            continue;

        switch (where (random))
        {
            case 0: parameter->setValueNotifyingHost (0.0f); break;
            case 1: parameter->setValueNotifyingHost (1.0f); break;
            default: parameter->setValueNotifyingHost (anywhere (random)); break;
        }
    }
}

int nextBlockSize (std::mt19937& random, int maxBlockSize)
{
    std::uniform_int_distribution<int> kind (0, 19);
    const auto k = kind (random);

    if (k == 0)
        return 0;
    if (k == 1)
        return 1;
    if (k == 2)
        return maxBlockSize;
    // Two kinds in twenty go past the prepared size: for 512 that is 513 to 1543 samples. The
    // upper limit has to match the capacity the test allocates, or fill would write past the
    // storage.
    if (k <= 4)
        return std::uniform_int_distribution<int> (maxBlockSize + 1, 3 * maxBlockSize + 7) (random);

    return std::uniform_int_distribution<int> (1, maxBlockSize) (random);
}
}

TEST (AutomationFuzz, OutputStaysFiniteAndBoundedWithoutTouchingTheHeap)
{
    const Case cases[] = {
        { 2, 44100.0, 512, 4000, 1 },
        { 1, 44100.0, 512, 4000, 2 },
        { 2, 96000.0, 64, 6000, 3 },
        { 1, 8000.0, 4096, 1500, 4 },
        { 2, 192000.0, 1024, 2000, 5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.channels << " channels at " << c.sampleRate << " Hz, at most "
                                         << c.maxBlockSize << " samples, seed " << c.seed);

        auto processor = makeProcessor (c.channels, c.sampleRate, c.maxBlockSize);
        ASSERT_NE (processor, nullptr);

        // Room for the longest block, allocated before counting starts; each block is a
        // view on it, which the buffer class builds without the heap for two channels.
        const auto capacity = 3 * c.maxBlockSize + 7;
        std::vector<std::vector<float>> storage ((size_t) c.channels, std::vector<float> ((size_t) capacity));
        // With one channel, back() is the first vector again, so both pointers are valid either
        // way.
        float* channels[2] = { storage[0].data(), storage.back().data() };

        std::mt19937 random (c.seed);
        // The multiplier gives the signal a different seed from the settings, so the two
        // generators don't run through the same sequence.
        Input input (c.seed * 7919u);
        juce::MidiBuffer midi;
        size_t allocations = 0, releases = 0;
        int checkedBlocks = 0, guardedBlocks = 0;
        GlidingBound bounds (c.sampleRate);

        for (int block = 0; block < c.blocks; ++block)
        {
            if (block % 3 == 0)
                jumpParameters (*processor, random);

            if (block % 40 == 0)
                input.change();

            const auto numSamples = nextBlockSize (random, c.maxBlockSize);
            input.fill (channels, c.channels, numSamples);

            // Blocks 250, 1250 and so on get a NaN, blocks 750, 1750 and so on an infinity, in the
            // first channel only. An empty block skips its turn.
            if (block % 500 == 250 && numSamples > 0)
                channels[0][numSamples / 2] = (block / 500) % 2 == 0 ? std::numeric_limits<float>::quiet_NaN()
                                                                     : std::numeric_limits<float>::infinity();

            // Taken after the settings have moved and before rendering, so the bound belongs to
            // the values this block is processed with.
            const auto bound = bounds.next (*processor, numSamples);
            const auto guarded = raw (*processor, ParameterIds::digitalClip) > 0.5f && raw (*processor, ParameterIds::gainCompensation) <= 0.5f;

            {
                // The counter lives only around the render, because the parameter changes,
                // assertions and display reads outside this scope are free to allocate. The buffer
                // refers to the storage, so the output is read from channels afterwards.
                ScopedAllocationCounter counter;
                juce::AudioBuffer<float> buffer (channels, c.channels, numSamples);
                processor->processBlock (buffer, midi);
                allocations += counter.allocations();
                releases += counter.releases();
            }

            for (int ch = 0; ch < c.channels; ++ch)
            {
                for (int i = 0; i < numSamples; ++i)
                {
                    const auto y = channels[ch][i];
                    ASSERT_TRUE (std::isfinite (y)) << "block " << block << ", channel " << ch << ", sample " << i;
                    ASSERT_LE (std::abs (y), bound) << "block " << block << ", channel " << ch << ", sample " << i
                                                    << (guarded ? " with Zero Guard on" : "");
                }
            }

            ++checkedBlocks;
            // An empty block has no samples to check, so it doesn't count as guarded time.
            guardedBlocks += guarded && numSamples > 0 ? 1 : 0;

            // Reading only every seventh block lets display points pile up in between, as with a
            // slow editor.
            if (block % 7 == 0)
                drainDisplay (*processor);
        }

        EXPECT_EQ (allocations, 0u);
        EXPECT_EQ (releases, 0u);
        // The random walk must actually have spent time in the guarded setting it checks exactly.
        EXPECT_GT (guardedBlocks, checkedBlocks / 10);
    }
}

TEST (AutomationFuzz, RecoversFromNonFiniteInputOnTheNextBlock)
{
    for (int channels : { 1, 2 })
    {
        auto processor = makeProcessor (channels, 44100.0, 256);
        ASSERT_NE (processor, nullptr);
        juce::AudioBuffer<float> buffer (channels, 256);
        juce::MidiBuffer midi;

        // One processor takes all four values in turn, so each starts from the state the previous
        // recovery left. The last is finite, but the largest a float can hold.
        for (float poison : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::max() })
        {
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, i == 17 ? poison : 0.5f * std::sin (0.05f * (float) i));

            processor->processBlock (buffer, midi);

            // The sine runs on in phase across the four blocks. Each overwrites the one before, so
            // the peak below is that of the fourth.
            for (int block = 0; block < 4; ++block)
            {
                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < 256; ++i)
                        buffer.setSample (ch, i, 0.5f * std::sin (0.05f * (float) (i + 256 * block)));

                processor->processBlock (buffer, midi);
            }

            // A quiet sine passes the curve untouched, so after recovery it comes out at its own level.
            const auto peak = buffer.getMagnitude (0, 256);
            // 256 samples at 0.05 radians are about two full cycles, so an untouched sine peaks
            // near 0.5; a muted output would fail here.
            EXPECT_GT (peak, 0.4f) << channels << " channels after " << poison;
            EXPECT_LE (peak, 0.99999f) << channels << " channels after " << poison;
        }
    }
}
