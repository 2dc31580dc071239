#include "TestOptions.h"
#include "plugin/HalvornAudioProcessor.h"

#include "../common/ReferenceRender.h"

#include <gtest/gtest.h>

// Renders the shared reference signal through the linked processor and stores it for the
// host test, which renders the same through the built bundles and compares.
TEST (ReferenceRender, WritesTheLinkedProcessorsOutput)
{
    using namespace ReferenceRender;
    ASSERT_TRUE (testOptions.referenceFile.isNotEmpty()) << "pass --reference FILE";

    HalvornAudioProcessor processor;
    for (const auto& setting : settings)
        processor.parameters.getParameter (setting.id)->setValueNotifyingHost (setting.normalised);

    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    const auto input = interleavedInput();
    std::vector<float> output (input.size());
    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    juce::MidiBuffer midi;

    for (int block = 0; block < numBlocks; ++block)
    {
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, input[(size_t) ((block * blockSize + i) * numChannels + c)]);

        processor.processBlock (buffer, midi);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < blockSize; ++i)
                output[(size_t) ((block * blockSize + i) * numChannels + c)] = buffer.getSample (c, i);
    }

    const juce::File file (testOptions.referenceFile);
    ASSERT_TRUE (file.replaceWithData (output.data(), output.size() * sizeof (float)));

    float peak = 0.0f;
    for (auto s : output)
        peak = std::max (peak, std::abs (s));
    EXPECT_GT (peak, 0.5f);
    EXPECT_LE (peak, 0.99999f * std::pow (10.0f, -3.0f / 20.0f));
}
