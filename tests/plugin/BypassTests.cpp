/*
 * Plays test signals through the processor's normal and bypassed callbacks and compares timing,
 * samples, step sizes and heap use. A Linked prepares its own processor and hands out a callable
 * that picks the callback by a flag, which the BypassSwitching helpers or a test's own wrapper
 * then drive block by block. Output is compared as interleaved frames.
 */
#include "../common/BypassSwitching.h"
#include "AllocationCounter.h"
#include "plugin/HalvornAudioProcessor.h"
#include "plugin/ParameterIds.h"

#include <gtest/gtest.h>

using namespace halvorn;

namespace
{
using namespace BypassSwitching;

struct Linked
{
    HalvornAudioProcessor processor;
    juce::MidiBuffer midi;

    Linked()
    {
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
    }

    ProcessBlock process()
    {
        // Captures this, so the Linked has to outlive the callable and stay where it is.
        return [this] (juce::AudioBuffer<float>& buffer, bool bypassed) {
            if (bypassed)
                processor.processBlockBypassed (buffer, midi);
            else
                processor.processBlock (buffer, midi);
        };
    }
};
}

TEST (Bypass, AClickLeavesBypassedWhereItLeavesProcessed)
{
    Linked processed, bypassed;

    const auto processedAt = clickPosition (processed.process(), false);
    const auto bypassedAt = clickPosition (bypassed.process(), true);

    EXPECT_EQ (processedAt, clickIndex + HalvornAudioProcessor::latencySamples);
    // Equal positions mean that one reported latency fits both states, so toggling bypass does not
    // shift the track in time.
    EXPECT_EQ (bypassedAt, processedAt);
}

TEST (Bypass, BypassedOutputIsTheInputDelayedByTheLatencyBitForBit)
{
    Linked linked;
    const auto output = playSine (linked.process(), 1);
    const auto delay = HalvornAudioProcessor::latencySamples;

    // From the end of the first block's fade in on, every sample is the input's, 5 samples on.
    size_t mismatches = 0;

    for (int i = blockSize; i < numBlocks * blockSize; ++i)
        for (int c = 0; c < numChannels; ++c)
            if (output[(size_t) (i * numChannels + c)] != sineSample (c, i - delay))
                ++mismatches;

    EXPECT_EQ (mismatches, 0u);
}

TEST (Bypass, SwitchingEitherWayStepsNoMoreThanTheSignalsDoAndNeverAllocates)
{
    Linked linked;
    auto process = linked.process();
    size_t allocations = 0;

    const auto counted = [&] (juce::AudioBuffer<float>& buffer, bool bypassed) {
        // Constructed anew for each block, which resets the thread's counts; hence the running sum
        // outside. Its scope holds only the processor call, so what the playback helper allocates
        // is not counted.
        ScopedAllocationCounter counter;
        process (buffer, bypassed);
        allocations += counter.allocations() + counter.releases();
    };

    const auto output = playSine (counted);
    RecordProperty ("largestStep", juce::String (largestStep (output), 6).toStdString());
    RecordProperty ("inputStep", juce::String (inputStep(), 6).toStdString());

    EXPECT_LE (largestStep (output), inputStep() * stepAllowance) << "input step " << inputStep();
    EXPECT_TRUE (bypassedBlockIsDelayedInput (output, HalvornAudioProcessor::latencySamples));
    EXPECT_EQ (allocations, 0u);
}

TEST (Bypass, TheChainKeepsRunningSoThatEndingBypassJoinsTheUnbypassedRender)
{
    // The gain glides 12 dB up while one instance is bypassed; once its fade out of bypass is
    // over, it plays exactly what an instance that was never bypassed plays.
    Linked never, once;

    // Set after Linked's constructor has prepared the processor, and alike on both, so the two
    // renders differ only in bypass.
    for (auto* linked : { &never, &once })
    {
        auto* gain = linked->processor.parameters.getParameter (ParameterIds::gain);
        gain->setValueNotifyingHost (gain->convertTo0to1 (12.0f));
    }

    const auto reference = playSine (never.process(), 0);
    auto process = once.process();
    int block = 0;
    // Ignores the flag it is handed and counts calls instead: blocks 0 to 3 are bypassed, block 4
    // onwards is processed.
    const auto output = playSine ([&] (juce::AudioBuffer<float>& buffer, bool) { process (buffer, block++ < 4); });

    // Block 4 fades back in over its first 5 ms; from block 5 on the two agree.
    size_t mismatches = 0;

    for (size_t i = (size_t) (5 * blockSize * numChannels); i < output.size(); ++i)
        if (output[i] != reference[i])
            ++mismatches;

    EXPECT_EQ (mismatches, 0u);
}
