#pragma once

// Runs the reference signal through any juce::AudioProcessor in the reference block
// size, with the reference settings applied by the caller first: the linked processor
// and a hosted instance of the built bundle go through the very same loop.

#include "ReferenceRender.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace ReferenceRender
{
inline std::vector<float> renderThrough (juce::AudioProcessor& processor)
{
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

    processor.releaseResources();
    return output;
}
}
