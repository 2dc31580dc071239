/*
 * Pushes audio through the processor block by block and hands the finished samples to meters,
 * writers and the caller. The constructors prepare the processors and let the input gain settle;
 * render then reads a source, feeds silence to drain the latency, drops the leading latency unless
 * it is to be kept, and passes the rest to one shared step. With a second processor, a scaled-down
 * copy of the input runs alongside, so that the clipped output can be compared with an unclipped
 * one. With a peak ceiling, the samples are held back until the limiter has seen them all.
 */
#include "render/OfflineRenderer.h"

#include "plugin/HalvornAudioProcessor.h"
#include "render/AudioFileReader.h"
#include "render/AudioFileWriter.h"
#include "render/Bs1770Meter.h"
#include "render/ClippingAnalysis.h"
#include "render/RenderError.h"
#include "render/StatedLength.h"
#include "render/TruePeakMeter.h"

#include <cmath>
#include <optional>
#include <vector>

namespace halvorn
{
namespace
{
    // The exponent that scales the linear path's input: 2^-30 brings a full-scale 1.0 down to
    // about 9.3e-10, some 181 dB lower, where a clipping curve acts as a straight line. A power of
    // two changes just the exponent of a float, so scaling down and back up adds no rounding to
    // ordinary samples.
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
        // prepareToPlay does not store the rate and block size in the JUCE base class; this call
        // does, and it comes first so that the processor can ask for them while preparing.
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
        // A glide that does not settle is given up on after 60 seconds of audio: at 48000 Hz that
        // is 2880000 samples, or 5625 blocks of 512.
        const auto limit = (std::int64_t) (60.0 * setup.sampleRate);

        for (std::int64_t done = 0; done < limit; done += setup.blockSize)
        {
            // processBlock works in place, so the buffer holds its last output and needs zeroing
            // again.
            silence.clear();
            processor.processBlock (silence, midi);

            if (processor.getEngine().isSettled())
                break;
        }
    }
}

// The full render. Both processors have to outlive the renderer. They are settled the same way, so
// that a leftover glide in one of them does not show up as a difference between the two.
OfflineRenderer::OfflineRenderer (HalvornAudioProcessor& processorToUse, HalvornAudioProcessor& linearPathToUse, const Setup& setupToUse)
    : processor (processorToUse),
      linearPath (&linearPathToUse),
      setup (setupToUse)
{
    for (auto* p : { &processor, linearPath })
    {
        prepare (*p, setup);
        settleInputGain (*p, setup);
    }
}

// The lean render: without a linear path, render leaves out the output's peak meter and the
// clipping analysis. Input measuring is switched off in the renderer's own copy of the setup.
OfflineRenderer::OfflineRenderer (HalvornAudioProcessor& processorToUse, const Setup& setupToUse)
    : processor (processorToUse),
      linearPath (nullptr),
      setup (setupToUse)
{
    setup.measureInput = false;
    prepare (processor, setup);
    settleInputGain (processor, setup);
}

// The lambda holds the reader by reference, which is enough because the source is used within this
// call.
OfflineRenderer::Result OfflineRenderer::render (AudioFileReader& reader,
                                                 AudioFileWriter* writer,
                                                 AudioFileWriter* delta,
                                                 const std::function<void (double)>& progress,
                                                 const std::atomic<bool>& stopRequested)
{
    const Source source { [&reader] (float* const* channels, int count) { return reader.read (channels, count); }, reader.lengthInSamples };
    return render (source, writer, delta, progress, stopRequested);
}

// The chain delays the signal by its latency, so that many zeros are fed after the input and the
// same number of samples dropped at the front: as many samples come out as went in. With
// keepLatency nothing is dropped and the output is longer by the latency. A delta needs the linear
// path, since emit subtracts it.
OfflineRenderer::Result OfflineRenderer::render (const Source& source,
                                                 AudioFileWriter* writer,
                                                 AudioFileWriter* delta,
                                                 const std::function<void (double)>& progress,
                                                 const std::atomic<bool>& stopRequested)
{
    const auto numChannels = setup.numChannels;
    const auto blockSize = setup.blockSize;
    const auto statedLength = source.statedLength;
    const auto latency = (std::int64_t) processor.getLatencySamples();
    const auto skip = setup.keepLatency ? 0 : latency;
    const auto lean = linearPath == nullptr;
    const auto* made = setup.madeOutput;
    // A kept trial has been through the limiter already, so limiting is off when madeOutput is
    // set.
    const auto limited = setup.truePeakCeilingDb.has_value() && made == nullptr;

    const auto down = std::ldexp (1.0f, -linearPathShift);
    const auto up = std::ldexp (1.0f, linearPathShift);

    juce::AudioBuffer<float> blockStorage (numChannels, blockSize);
    juce::AudioBuffer<float> linearStorage (numChannels, lean ? 0 : blockSize);
    juce::AudioBuffer<float> differenceStorage (numChannels, delta != nullptr ? blockSize : 0);
    juce::MidiBuffer midi;

    std::optional<TruePeakMeter> inputMeter, outputMeter;
    std::optional<Bs1770Meter> inputLoudness;
    std::optional<ClippingAnalysis> clipping;
    Bs1770Meter outputLoudness (numChannels, setup.sampleRate, lean);

    if (setup.measureInput)
    {
        inputMeter.emplace (numChannels, setup.sampleRate);
        inputLoudness.emplace (numChannels, setup.sampleRate);
    }

    if (! lean)
    {
        outputMeter.emplace (numChannels, setup.sampleRate);
        clipping.emplace (setup.sampleRate, numChannels);
    }

    Result result;
    // A copy, not a reference: the counters run on during the render, and the difference is taken
    // at the end.
    const auto guardBefore = processor.getEngine().getZeroGuardActivity();

    // What becomes of each run of output samples, lined up with the input.
    auto emit = [&] (const float* const* outputChannels, const float* const* linearChannels, int count) {
        // A sample at exactly 1.0 is not counted.
        for (int channel = 0; channel < numChannels && setup.integerOutput && ! lean; ++channel)
            for (int i = 0; i < count; ++i)
                if (std::abs (outputChannels[channel][i]) > 1.0f)
                    ++result.samplesBeyondFullScale;

        outputLoudness.process (outputChannels, count);

        if (setup.alsoMeasure != nullptr)
            setup.alsoMeasure->process (outputChannels, count);

        if (outputMeter)
            outputMeter->process (outputChannels, count);

        if (clipping)
            clipping->process (outputChannels, linearChannels, count);

        if (writer != nullptr)
            writer->write (outputChannels, count);

        // With a ceiling the held samples are moved into the result at the end instead, which
        // saves a second copy.
        if (setup.keepOutput && ! limited)
            for (int channel = 0; channel < numChannels; ++channel)
                result.output[(size_t) channel].insert (result.output[(size_t) channel].end(), outputChannels[channel], outputChannels[channel] + count);

        if (delta != nullptr)
        {
            const float* differenceChannels[2] = {};

            for (int channel = 0; channel < numChannels; ++channel)
            {
                auto* d = differenceStorage.getWritePointer (channel);
                // An output of 1.0 where the linear path has 2.5 gives -1.5, which integer PCM
                // cannot hold and which is therefore counted below.
                juce::FloatVectorOperations::subtract (d, outputChannels[channel], linearChannels[channel], count);
                differenceChannels[channel] = d;

                for (int i = 0; i < count; ++i)
                    if (std::abs (d[i]) > 1.0f)
                        ++result.deltaSamplesBeyondFullScale;
            }

            delta->write (differenceChannels, count);
        }

        result.outputLength += count;
    };

    // With a ceiling the output waits here for the limiter, which needs all of it.
    std::vector<std::vector<float>> heldOutput, heldLinear;

    if (limited)
    {
        heldOutput.resize ((size_t) numChannels);
        heldLinear.resize (lean ? 0 : (size_t) numChannels);

        for (auto& c : heldOutput)
            reserveForStatedLength (c, statedLength, (int) latency);
        for (auto& c : heldLinear)
            reserveForStatedLength (c, statedLength, (int) latency);
    }

    if (setup.keepOutput && ! limited)
        result.output.resize ((size_t) numChannels);

    bool inputEnded = false;
    std::int64_t flushLeft = latency;
    std::int64_t madeTaken = 0;

    for (std::int64_t position = 0;;)
    {
        if (stopRequested.load())
            throw RenderError ("interrupted", RenderError::interrupted);

        // Zeroed in full because a short read fills just the front; the zeros behind it serve as
        // the silence that flushes the latency.
        blockStorage.clear();
        int fromFile = 0;

        if (! inputEnded)
        {
            fromFile = source.read (blockStorage.getArrayOfWritePointers(), blockSize);
            inputEnded = fromFile < blockSize;
        }

        auto count = fromFile;

        if (inputEnded)
        {
            // The flush shares the last block if there is room. With blocks of 512, a last read of
            // 276 and a latency of 300, this block takes 236 zeros and the next one 64.
            const auto flush = (int) std::min<std::int64_t> (flushLeft, blockSize - fromFile);
            count += flush;
            flushLeft -= flush;
        }

        // Reached when input and flush are both used up, and at once for an empty input with no
        // latency.
        if (count == 0)
            break;

        juce::AudioBuffer<float> block (blockStorage.getArrayOfWritePointers(), numChannels, 0, count);

        if (fromFile > 0)
        {
            result.inputLength += fromFile;

            for (int channel = 0; channel < numChannels; ++channel)
                for (int i = 0; i < fromFile; ++i)
                    if (! std::isfinite (block.getSample (channel, i)))
                        ++result.nonFiniteInputSamples;

            // Measured here because processBlock later overwrites the block with the output.
            if (setup.measureInput)
            {
                inputMeter->process (block.getArrayOfReadPointers(), fromFile);
                inputLoudness->process (block.getArrayOfReadPointers(), fromFile);
            }
        }

        if (! lean)
        {
            juce::AudioBuffer<float> linear (linearStorage.getArrayOfWritePointers(), numChannels, 0, count);

            // Has to read the block before the main processor changes it in place. This runs with
            // a kept trial too, since that holds no linear samples.
            for (int channel = 0; channel < numChannels; ++channel)
                juce::FloatVectorOperations::multiply (linear.getWritePointer (channel), block.getReadPointer (channel), down, count);

            linearPath->processBlock (linear, midi);

            for (int channel = 0; channel < numChannels; ++channel)
                juce::FloatVectorOperations::multiply (linear.getWritePointer (channel), up, count);
        }

        // With a kept trial the block still holds the raw input here, and the part that goes out
        // is overwritten below.
        if (made == nullptr)
            processor.processBlock (block, midi);

        // How much of this block still belongs to the skipped latency. With 700 to skip and blocks
        // of 512, the first block drops all 512, the second drops 188 and emits 324, and later
        // ones drop nothing.
        const auto first = (int) juce::jlimit<std::int64_t> (0, count, skip - position);
        const auto emitted = count - first;
        position += count;

        if (made != nullptr && emitted > 0)
        {
            const auto available = (int) juce::jlimit<std::int64_t> (0, emitted, (std::int64_t) (*made)[0].size() - madeTaken);

            // The kept output has to cover this pass; if it comes up short, the render stops
            // before the copy reads past its end.
            if (available != emitted)
                throw RenderError ("the search's output and the final render differ in length");

            for (int channel = 0; channel < numChannels; ++channel)
                std::copy ((*made)[(size_t) channel].begin() + madeTaken, (*made)[(size_t) channel].begin() + madeTaken + emitted, block.getWritePointer (channel, first));

            madeTaken += emitted;
        }

        if (emitted > 0)
        {
            const float* outputChannels[2] = {};
            const float* linearChannels[2] = {};

            for (int channel = 0; channel < numChannels; ++channel)
            {
                outputChannels[channel] = block.getReadPointer (channel, first);
                linearChannels[channel] = lean ? nullptr : linearStorage.getReadPointer (channel, first);
            }

            if (limited)
            {
                for (int channel = 0; channel < numChannels; ++channel)
                {
                    heldOutput[(size_t) channel].insert (heldOutput[(size_t) channel].end(), outputChannels[channel], outputChannels[channel] + emitted);

                    if (! lean)
                        heldLinear[(size_t) channel].insert (heldLinear[(size_t) channel].end(), linearChannels[channel], linearChannels[channel] + emitted);
                }
            }
            else
            {
                emit (outputChannels, linearChannels, emitted);
            }
        }

        // position counts the flush as well, so the total includes the latency. The cap covers an
        // input longer than it stated; without a stated length no progress is reported.
        if (progress && statedLength > 0)
            progress (juce::jmin (1.0, (double) position / (double) (statedLength + latency)));
    }

    if (limited)
    {
        // The limiter gets the whole signal at once. What it leaves in heldOutput is then emitted
        // in blocks, next to the linear samples at the same offset.
        result.limiter = TruePeakLimiter (setup.sampleRate, *setup.truePeakCeilingDb).process (heldOutput);
        const auto total = heldOutput.empty() ? (std::int64_t) 0 : (std::int64_t) heldOutput[0].size();

        for (std::int64_t done = 0; done < total; done += blockSize)
        {
            if (stopRequested.load())
                throw RenderError ("interrupted", RenderError::interrupted);

            const auto count = (int) std::min<std::int64_t> (blockSize, total - done);
            const float* outputChannels[2] = {};
            const float* linearChannels[2] = {};

            for (int channel = 0; channel < numChannels; ++channel)
            {
                outputChannels[channel] = heldOutput[(size_t) channel].data() + done;
                linearChannels[channel] = lean ? nullptr : heldLinear[(size_t) channel].data() + done;
            }

            emit (outputChannels, linearChannels, count);
        }
    }

    // Moved after the last emit, which still reads from heldOutput.
    if (limited && setup.keepOutput)
        result.output = std::move (heldOutput);

    if (made != nullptr)
        result.limiter = setup.madeLimiter;

    result.outputLoudness = outputLoudness.finish();

    if (inputMeter)
    {
        // finish comes before the getters, so that the figures take in the end of the signal.
        inputMeter->finish();
        result.inputSamplePeak = inputMeter->getSamplePeak();
        result.inputTruePeak = inputMeter->getTruePeak();
        result.inputReconstructedPeak = inputMeter->getReconstructedPeak();
        result.inputLoudness = inputLoudness->finish();
    }

    if (outputMeter)
    {
        outputMeter->finish();
        result.outputSamplePeak = outputMeter->getSamplePeak();
        result.outputTruePeak = outputMeter->getTruePeak();
        result.outputReconstructedPeak = outputMeter->getReconstructedPeak();
    }

    if (clipping)
    {
        clipping->finish();
        result.changedSamples = clipping->getChangedSamples();
        result.totalSamples = clipping->getTotalSamples();
        result.peakGainReductionDb = clipping->getPeakGainReductionDb();
    }

    // A final pass that takes a search's output runs no chain of its own: the search's
    // trial says what the guard did.
    if (made != nullptr)
    {
        result.zeroGuardHeldSamples = setup.madeZeroGuardHeldSamples;
        result.zeroGuardLargestHeld = setup.madeZeroGuardLargestHeld;
    }
    else
    {
        const auto& guard = processor.getEngine().getZeroGuardActivity();
        // The count runs on across renders, so this one's share is the difference: 40 before and
        // 55 after mean 15. A render that held nothing reports 0 as its largest.
        result.zeroGuardHeldSamples = guard.heldSamples - guardBefore.heldSamples;
        result.zeroGuardLargestHeld = result.zeroGuardHeldSamples > 0 ? guard.largestHeld : 0.0f;
    }

    return result;
}
}
