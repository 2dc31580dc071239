#include "plugin/HalvornAudioProcessor.h"

#include "dsp/ClipCurve.h"
#include "dsp/ExactMath.h"
#include "dsp/SteadyGainStages.h"
#include "plugin/ParameterIds.h"
#include "plugin/ParameterLayout.h"
#include "plugin/StateReader.h"
#include "ui/HalvornAudioProcessorEditor.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace halvorn
{
namespace
{
    // A point lasts 512 samples at 44.1 kHz, about 11.6 ms at every rate.
    constexpr double pointsPerSecond = 44100.0 / 512.0;

    // Zero Guard's limit; its bit pattern is 0x3F7FFF58.
    constexpr float zeroGuardLimit = 0.99999f;

    // exactPow and exactExp give the C library's powf and exp of the Linux build, so that
    // every platform's build makes the same gains and the same glide.
    float decibelsToGain (float decibels)
    {
        return exactPow (10.0f, decibels / 20.0f);
    }

    std::atomic<float>* rawValue (juce::AudioProcessorValueTreeState& parameters, const char* id)
    {
        auto* value = parameters.getRawParameterValue (id);
        jassert (value != nullptr);
        return value;
    }
}

struct HalvornAudioProcessor::BlockValues
{
    float targetGain;
    ClipSettings clip;
    bool gainCompensation;
    float trimGain;
    bool zeroGuard;
    float outputGain;
};

HalvornAudioProcessor::HalvornAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "PARAMS", createParameterLayout()),
      displayPoints (displayFifoSize),
      smoothedInputGain (decibelsToGain (parameters.getRawParameterValue (ParameterIds::gain)->load())),
      gainValue (rawValue (parameters, ParameterIds::gain)),
      shapeValue (rawValue (parameters, ParameterIds::shape)),
      sizeValue (rawValue (parameters, ParameterIds::size)),
      cropValue (rawValue (parameters, ParameterIds::crop)),
      gainCompensationValue (rawValue (parameters, ParameterIds::gainCompensation)),
      trimValue (rawValue (parameters, ParameterIds::trim)),
      digitalClipValue (rawValue (parameters, ParameterIds::digitalClip)),
      outValue (rawValue (parameters, ParameterIds::out))
{
    blockInputPeaks.reserve (maxPointsPerBlock);
    setLatencySamples (latencySamples);

    // First of the processor's listeners, so the last one called (FiniteParameters.h).
    addListener (&nonFiniteEcho);
}

HalvornAudioProcessor::~HalvornAudioProcessor() = default;

const juce::String HalvornAudioProcessor::getName() const
{
    return "Halvorn";
}

void HalvornAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // A host that reports no usable rate gets the timing of 44.1 kHz rather than a
    // division by zero; a block size below one still leaves room for one sample.
    if (! (std::isfinite (sampleRate) && sampleRate > 0.0))
        sampleRate = 44100.0;

    // Far above any real rate, and low enough that every sample count derived from it
    // (the meter's points, the bypass fade) fits an int.
    constexpr double highestSampleRate = 1.0e9;
    sampleRate = juce::jmin (sampleRate, highestSampleRate);

    clipper.prepare (juce::jmax (1, maximumExpectedSamplesPerBlock));

    inputPeak = 0.0f;
    inputPeakCounter = 0;
    outputPeak = 0.0f;
    outputPeakCounter = 0;

    samplesPerPoint = juce::jmax (1, static_cast<int> (std::round (sampleRate / pointsPerSecond)));
    secondsPerPoint.store (static_cast<double> (samplesPerPoint) / sampleRate);

    gainSmoothingCoefficient = static_cast<float> (1.0 - exactExp (-1.0 / (sampleRate * static_cast<double> (0.01f))));

    bypass.prepare (sampleRate, maximumExpectedSamplesPerBlock);
}

void HalvornAudioProcessor::releaseResources()
{
}

bool HalvornAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

HalvornAudioProcessor::BlockValues HalvornAudioProcessor::readBlockValues() const
{
    const std::array<float, 6> raw { gainValue->load(), sizeValue->load(), shapeValue->load(),
                                     cropValue->load(), trimValue->load(), outValue->load() };
    auto& cache = derivedValues;

    // Compared as bit patterns: the same bits give the same results.
    if (! cache.valid || std::memcmp (raw.data(), cache.raw.data(), sizeof (raw)) != 0)
    {
        const auto clip = makeClipSettings (raw[1], raw[2], raw[3]);
        cache.derived = { decibelsToGain (raw[0]), clip.ceiling, clip.softness, clip.shape,
                          decibelsToGain (raw[4]), decibelsToGain (raw[5]) };
        cache.raw = raw;
        cache.valid = true;
    }

    const auto& d = cache.derived;
    return { d[0],
             ClipSettings { d[1], d[2], d[3] },
             gainCompensationValue->load() > 0.5f,
             d[4],
             digitalClipValue->load() > 0.5f,
             d[5] };
}

void HalvornAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    bypass.process (buffer, false, [this] (juce::AudioBuffer<float>& piece) { runChain (piece); });
}

void HalvornAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    bypass.process (buffer, true, [this] (juce::AudioBuffer<float>& piece) { runChain (piece); });
}

void HalvornAudioProcessor::runChain (juce::AudioBuffer<float>& buffer)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();
    const auto values = readBlockValues();

    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, numSamples);

    // Without prepareToPlay there is nowhere to oversample into: the audio passes through
    // unchanged, and no display points are made.
    const auto chunkSize = clipper.getMaxBlockSize();

    if (chunkSize <= 0)
        return;

    // A block longer than the prepared maximum is processed in pieces that fit, exactly
    // as if the host had sent those pieces one after the other.
    const auto numChannels = juce::jmin (buffer.getNumChannels(), maxChannels);
    auto* const* channels = buffer.getArrayOfWritePointers();

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        float* chunk[maxChannels] = {};

        for (int channel = 0; channel < numChannels; ++channel)
            chunk[channel] = channels[channel] + start;

        processChunk (chunk, numChannels, juce::jmin (chunkSize, numSamples - start), values);
    }
}

void HalvornAudioProcessor::processChunk (float* const* channels, int numChannels, int numSamples, const BlockValues& values)
{
    const auto coefficient = gainSmoothingCoefficient;
    const auto numInputChannels = juce::jmin (numChannels, getTotalNumInputChannels());

    // Once one step of the glide leaves the gain where it is, every step does: the stages
    // then run with one gain, in vector form. A block of +0.0 reaching filters at rest
    // stays +0.0 all the way through, so then only the display points move on.
    const auto steady = smoothedInputGain + (values.targetGain - smoothedInputGain) * coefficient == smoothedInputGain;

    if (steady && isSilentAtRest (channels, numChannels, numSamples))
    {
        runSteadyInputStage (channels, 0, numSamples, smoothedInputGain);
        runSteadyOutputStage (channels, 0, numSamples, values, smoothedInputGain);
        blockInputPeaks.clear();
        return;
    }

    // Input stage: the gain glides toward its target one sample at a time; the input peak
    // of each finished point waits in blockInputPeaks for the output stage. A NaN or an
    // infinity is left out of the peak and goes on to the clipping stage, which silences
    // its channel for the block.
    auto gain = smoothedInputGain;

    if (steady)
        runSteadyInputStage (channels, numInputChannels, numSamples, gain);

    for (int i = 0; i < numSamples && ! steady; ++i)
    {
        gain = gain + (values.targetGain - gain) * coefficient;

        for (int channel = 0; channel < numInputChannels; ++channel)
        {
            const auto x = gain * channels[channel][i];
            const auto magnitude = std::abs (x);

            if (magnitude > inputPeak && magnitude <= std::numeric_limits<float>::max())
                inputPeak = magnitude;

            channels[channel][i] = x;
        }

        if (++inputPeakCounter >= samplesPerPoint && blockInputPeaks.size() < maxPointsPerBlock)
        {
            blockInputPeaks.push_back (inputPeak);
            inputPeak = 0.0f;
            inputPeakCounter = 0;
        }
    }

    // Clipping stage, at eight times the host rate. Whatever it was given, its output is
    // finite and bounded (the curve hands the down-sampling filters nothing above full
    // scale), so the stages after it cannot make a value that is not finite.
    clipper.process (channels, numChannels, numSamples, values.clip);

    // Output stage: the glide is run again from the same start, so each sample is
    // compensated by the gain of its own index.
    gain = smoothedInputGain;
    size_t nextInputPeak = 0;

    if (steady)
        runSteadyOutputStage (channels, numChannels, numSamples, values, gain);

    for (int i = 0; i < numSamples && ! steady; ++i)
    {
        gain = gain + (values.targetGain - gain) * coefficient;

        for (int channel = 0; channel < numChannels; ++channel)
        {
            auto x = values.trimGain * channels[channel][i];

            if (values.zeroGuard)
            {
                if (x > zeroGuardLimit)
                    x = zeroGuardLimit;
                else if (x < -zeroGuardLimit)
                    x = -zeroGuardLimit;
            }

            const auto magnitude = std::abs (x);

            if (magnitude > outputPeak)
                outputPeak = magnitude;

            if (values.gainCompensation)
                x = x / (values.trimGain * gain);

            channels[channel][i] = x * values.outputGain;
        }

        if (++outputPeakCounter >= samplesPerPoint)
        {
            const auto input = nextInputPeak < blockInputPeaks.size() ? blockInputPeaks[nextInputPeak++] : 0.0f;
            publishPoint ({ input, outputPeak });
            outputPeak = 0.0f;
            outputPeakCounter = 0;
        }
    }

    blockInputPeaks.clear();
    smoothedInputGain = gain;
}

bool HalvornAudioProcessor::isSilentAtRest (float* const* channels, int numChannels, int numSamples) const
{
    for (int channel = 0; channel < numChannels; ++channel)
        if (! SteadyGainStages::isPositiveZero (channels[channel], numSamples))
            return false;

    return clipper.isAtRest (numChannels);
}

// The input stage with a gain that stays the same, point by point: each stretch ends with
// the sample that completes a point (or runs to the end once the block's points are all
// taken), so the peaks and counters come out as the sample loop leaves them. With no
// channels only the points move on.
void HalvornAudioProcessor::runSteadyInputStage (float* const* channels, int numChannels, int numSamples, float gain)
{
    for (int start = 0; start < numSamples;)
    {
        const auto full = blockInputPeaks.size() >= maxPointsPerBlock;
        const auto length = full ? numSamples - start : juce::jlimit (1, numSamples - start, samplesPerPoint - inputPeakCounter);

        for (int channel = 0; channel < numChannels; ++channel)
            SteadyGainStages::scaleInput (channels[channel] + start, length, gain, inputPeak);

        inputPeakCounter += length;
        start += length;

        if (! full && inputPeakCounter >= samplesPerPoint)
        {
            blockInputPeaks.push_back (inputPeak);
            inputPeak = 0.0f;
            inputPeakCounter = 0;
        }
    }
}

// The output stage with a gain that stays the same, point by point as above.
void HalvornAudioProcessor::runSteadyOutputStage (float* const* channels, int numChannels, int numSamples,
                                                  const BlockValues& values, float gain)
{
    const SteadyGainStages::Output stage { values.trimGain, values.zeroGuard, zeroGuardLimit,
                                           values.gainCompensation, values.trimGain * gain, values.outputGain };
    size_t nextInputPeak = 0;

    for (int start = 0; start < numSamples;)
    {
        const auto length = juce::jlimit (1, numSamples - start, samplesPerPoint - outputPeakCounter);

        for (int channel = 0; channel < numChannels; ++channel)
            SteadyGainStages::finishOutput (channels[channel] + start, length, stage, outputPeak);

        outputPeakCounter += length;
        start += length;

        if (outputPeakCounter >= samplesPerPoint)
        {
            const auto input = nextInputPeak < blockInputPeaks.size() ? blockInputPeaks[nextInputPeak++] : 0.0f;
            publishPoint ({ input, outputPeak });
            outputPeak = 0.0f;
            outputPeakCounter = 0;
        }
    }
}

void HalvornAudioProcessor::publishPoint (LevelPoint point)
{
    // When the meter has not drained the ring, the newest point is dropped: the audio
    // thread never touches the read side, so every point the meter gets is whole and the
    // points arrive in the order they were made.
    const auto scope = displayFifo.write (1);

    if (scope.blockSize1 > 0)
        displayPoints[(size_t) scope.startIndex1] = point;
}

double HalvornAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool HalvornAudioProcessor::acceptsMidi() const { return false; }
bool HalvornAudioProcessor::producesMidi() const { return false; }
bool HalvornAudioProcessor::isMidiEffect() const { return false; }

bool HalvornAudioProcessor::hasEditor() const { return true; }

juce::AudioProcessorEditor* HalvornAudioProcessor::createEditor()
{
    return new HalvornAudioProcessorEditor (*this);
}

int HalvornAudioProcessor::getNumPrograms() { return 1; }
int HalvornAudioProcessor::getCurrentProgram() { return 0; }
void HalvornAudioProcessor::setCurrentProgram (int) {}

const juce::String HalvornAudioProcessor::getProgramName (int index)
{
    // The VST3 client publishes a program list even for a single program, and hosts'
    // validators reject a program without a name.
    return index == 0 ? "Default" : juce::String();
}

void HalvornAudioProcessor::changeProgramName (int, const juce::String&) {}

void HalvornAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = parameters.copyState();

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void HalvornAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    StateReader::apply (data, sizeInBytes, parameters);
}
}
