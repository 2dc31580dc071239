#include "render/OfflineRenderer.h"

#include "plugin/HalvornAudioProcessor.h"
#include "render/AudioFileReader.h"
#include "render/AudioFileWriter.h"
#include "render/ClippingAnalysis.h"
#include "render/RenderError.h"
#include "render/TruePeakMeter.h"

#include <cmath>

namespace halvorn
{
namespace
{
    constexpr int linearPathShift = 30;

    void prepare (HalvornAudioProcessor& processor, const OfflineRenderer::Setup& setup)
    {
        const auto layout = setup.numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout buses;
        buses.inputBuses.add (layout);
        buses.outputBuses.add (layout);

        if (! processor.setBusesLayout (buses))
            throw RenderError ("the processor refused a layout of " + std::to_string (setup.numChannels) + " channels");

        processor.setNonRealtime (true);
        processor.setRateAndBufferSizeDetails (setup.sampleRate, setup.blockSize);
        processor.prepareToPlay (setup.sampleRate, setup.blockSize);
    }

    // Silence keeps the oversampler's memories at zero, so this changes nothing but the
    // gain the glide has reached. The glide only ever moves toward its target and stops
    // once a step rounds away, so it settles on the same value whatever the block size.
    void settleInputGain (HalvornAudioProcessor& processor, const OfflineRenderer::Setup& setup)
    {
        juce::AudioBuffer<float> silence (setup.numChannels, setup.blockSize);
        juce::MidiBuffer midi;
        const auto limit = (std::int64_t) (60.0 * setup.sampleRate);

        for (std::int64_t done = 0; done < limit; done += setup.blockSize)
        {
            silence.clear();
            processor.processBlock (silence, midi);

            if (processor.getEngine().isSettled())
                break;
        }
    }
}

OfflineRenderer::OfflineRenderer (HalvornAudioProcessor& processorToUse, HalvornAudioProcessor& linearPathToUse, const Setup& setupToUse)
    : processor (processorToUse),
      linearPath (linearPathToUse),
      setup (setupToUse)
{
    for (auto* p : { &processor, &linearPath })
    {
        prepare (*p, setup);
        settleInputGain (*p, setup);
    }
}

OfflineRenderer::Result OfflineRenderer::render (AudioFileReader& reader,
                                                 AudioFileWriter* writer,
                                                 AudioFileWriter* delta,
                                                 const std::function<void (double)>& progress,
                                                 const std::atomic<bool>& stopRequested)
{
    const auto numChannels = setup.numChannels;
    const auto blockSize = setup.blockSize;
    const auto statedLength = reader.lengthInSamples;
    const auto latency = (std::int64_t) processor.getLatencySamples();
    const auto skip = setup.keepLatency ? 0 : latency;

    const auto down = std::ldexp (1.0f, -linearPathShift);
    const auto up = std::ldexp (1.0f, linearPathShift);

    juce::AudioBuffer<float> blockStorage (numChannels, blockSize);
    juce::AudioBuffer<float> linearStorage (numChannels, blockSize);
    juce::AudioBuffer<float> differenceStorage (numChannels, delta != nullptr ? blockSize : 0);
    juce::MidiBuffer midi;

    TruePeakMeter inputMeter (numChannels), outputMeter (numChannels);
    LoudnessMeter inputLoudness (numChannels, setup.sampleRate), outputLoudness (numChannels, setup.sampleRate);
    ClippingAnalysis clipping (setup.sampleRate, numChannels);
    Result result;
    const auto guardBefore = processor.getEngine().getZeroGuardActivity();

    bool inputEnded = false;
    std::int64_t flushLeft = latency;

    for (std::int64_t position = 0;;)
    {
        if (stopRequested.load())
            throw RenderError ("interrupted", RenderError::interrupted);

        blockStorage.clear();
        int fromFile = 0;

        if (! inputEnded)
        {
            fromFile = reader.read (blockStorage.getArrayOfWritePointers(), blockSize);
            inputEnded = fromFile < blockSize;
        }

        auto count = fromFile;

        if (inputEnded)
        {
            const auto flush = (int) std::min<std::int64_t> (flushLeft, blockSize - fromFile);
            count += flush;
            flushLeft -= flush;
        }

        if (count == 0)
            break;

        juce::AudioBuffer<float> block (blockStorage.getArrayOfWritePointers(), numChannels, 0, count);
        juce::AudioBuffer<float> linear (linearStorage.getArrayOfWritePointers(), numChannels, 0, count);

        if (fromFile > 0)
        {
            result.inputLength += fromFile;

            for (int channel = 0; channel < numChannels; ++channel)
                for (int i = 0; i < fromFile; ++i)
                    if (! std::isfinite (block.getSample (channel, i)))
                        ++result.nonFiniteInputSamples;

            if (setup.measureInput)
            {
                inputMeter.process (block.getArrayOfReadPointers(), fromFile);
                inputLoudness.process (block.getArrayOfReadPointers(), fromFile);
            }
        }

        for (int channel = 0; channel < numChannels; ++channel)
            juce::FloatVectorOperations::multiply (linear.getWritePointer (channel), block.getReadPointer (channel), down, count);

        processor.processBlock (block, midi);
        linearPath.processBlock (linear, midi);

        for (int channel = 0; channel < numChannels; ++channel)
            juce::FloatVectorOperations::multiply (linear.getWritePointer (channel), up, count);

        const auto first = (int) juce::jlimit<std::int64_t> (0, count, skip - position);
        const auto emitted = count - first;
        position += count;

        if (emitted <= 0)
            continue;

        const float* outputChannels[2] = {};
        const float* linearChannels[2] = {};

        for (int channel = 0; channel < numChannels; ++channel)
        {
            outputChannels[channel] = block.getReadPointer (channel, first);
            linearChannels[channel] = linear.getReadPointer (channel, first);

            if (setup.integerOutput)
                for (int i = 0; i < emitted; ++i)
                    if (std::abs (outputChannels[channel][i]) > 1.0f)
                        ++result.samplesBeyondFullScale;
        }

        outputMeter.process (outputChannels, emitted);
        outputLoudness.process (outputChannels, emitted);
        clipping.process (outputChannels, linearChannels, emitted);

        if (writer != nullptr)
            writer->write (outputChannels, emitted);

        if (delta != nullptr)
        {
            const float* differenceChannels[2] = {};

            for (int channel = 0; channel < numChannels; ++channel)
            {
                auto* d = differenceStorage.getWritePointer (channel);
                juce::FloatVectorOperations::subtract (d, outputChannels[channel], linearChannels[channel], emitted);
                differenceChannels[channel] = d;

                for (int i = 0; i < emitted; ++i)
                    if (std::abs (d[i]) > 1.0f)
                        ++result.deltaSamplesBeyondFullScale;
            }

            delta->write (differenceChannels, emitted);
        }

        result.outputLength += emitted;

        if (progress && statedLength > 0)
            progress (juce::jmin (1.0, (double) position / (double) (statedLength + latency)));
    }

    inputMeter.finish();
    outputMeter.finish();
    clipping.finish();

    result.inputSamplePeak = inputMeter.getSamplePeak();
    result.inputTruePeak = inputMeter.getTruePeak();
    result.outputSamplePeak = outputMeter.getSamplePeak();
    result.outputTruePeak = outputMeter.getTruePeak();
    result.inputLoudness = inputLoudness.finish();
    result.outputLoudness = outputLoudness.finish();
    result.changedSamples = clipping.getChangedSamples();
    result.totalSamples = clipping.getTotalSamples();
    result.peakGainReductionDb = clipping.getPeakGainReductionDb();

    const auto& guard = processor.getEngine().getZeroGuardActivity();
    result.zeroGuardHeldSamples = guard.heldSamples - guardBefore.heldSamples;
    result.zeroGuardLargestHeld = result.zeroGuardHeldSamples > 0 ? guard.largestHeld : 0.0f;
    return result;
}
}
