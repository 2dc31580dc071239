#include "plugin/HalvornAudioProcessor.h"

#include "dsp/ClipCurve.h"
#include "plugin/ParameterIds.h"
#include "plugin/ParameterLayout.h"
#include "plugin/StateText.h"
#include "ui/HalvornAudioProcessorEditor.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace
{
    // A point lasts 512 samples at 44.1 kHz, about 11.6 ms at every rate.
    constexpr double pointsPerSecond = 44100.0 / 512.0;

    // Zero Guard's limit; its bit pattern is 0x3F7FFF58.
    constexpr float zeroGuardLimit = 0.99999f;

    float decibelsToGain (float decibels)
    {
        return std::pow (10.0f, decibels / 20.0f);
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

    for (auto& oversampler : oversamplers)
        oversampler.prepare (juce::jmax (1, maximumExpectedSamplesPerBlock));

    inputPeak = 0.0f;
    inputPeakCounter = 0;
    outputPeak = 0.0f;
    outputPeakCounter = 0;

    samplesPerPoint = juce::jmax (1, static_cast<int> (std::round (sampleRate / pointsPerSecond)));
    secondsPerPoint.store (static_cast<double> (samplesPerPoint) / sampleRate);

    gainSmoothingCoefficient = static_cast<float> (1.0 - std::exp (-1.0 / (sampleRate * static_cast<double> (0.01f))));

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
    return { decibelsToGain (gainValue->load()),
             makeClipSettings (sizeValue->load(), shapeValue->load(), cropValue->load()),
             gainCompensationValue->load() > 0.5f,
             decibelsToGain (trimValue->load()),
             digitalClipValue->load() > 0.5f,
             decibelsToGain (outValue->load()) };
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
    const auto chunkSize = oversamplers[0].getMaxBlockSize();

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

    // Input stage: the gain glides toward its target one sample at a time; the input peak
    // of each finished point waits in blockInputPeaks for the output stage.
    auto gain = smoothedInputGain;
    auto nonFinite = false;

    for (int i = 0; i < numSamples; ++i)
    {
        gain = gain + (values.targetGain - gain) * coefficient;

        for (int channel = 0; channel < numInputChannels; ++channel)
        {
            const auto x = gain * channels[channel][i];
            const auto magnitude = std::abs (x);

            if (! (magnitude <= std::numeric_limits<float>::max()))
                nonFinite = true;
            else if (magnitude > inputPeak)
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

    // A NaN or an infinity would stay in the filters' memories for good. Such a block
    // leaves as silence and the filters start again from rest, so the output recovers as
    // soon as the input is finite again.
    if (nonFinite)
    {
        for (int channel = 0; channel < numChannels; ++channel)
            std::fill (channels[channel], channels[channel] + numSamples, 0.0f);

        for (auto& oversampler : oversamplers)
            oversampler.reset();
    }

    // Clipping stage, at eight times the host rate. A stereo pair runs through the
    // filters together (the two channels share the vector lanes); the result is the same
    // as running each channel on its own.
    const auto oversampledLength = numSamples * Oversampler::factor;

    if (numChannels == 2)
    {
        auto& left = oversamplers[0];
        auto& right = oversamplers[1];
        Oversampler::upsampleStereo (left, right, channels[0], channels[1], numSamples);
        clipBlock (left.getLargeBuffer(), oversampledLength, values.clip);
        clipBlock (right.getLargeBuffer(), oversampledLength, values.clip);
        Oversampler::downsampleStereo (left, right, channels[0], channels[1], numSamples);
    }
    else if (numChannels == 1)
    {
        auto& oversampler = oversamplers[0];
        oversampler.upsample (channels[0], numSamples);
        clipBlock (oversampler.getLargeBuffer(), oversampledLength, values.clip);
        oversampler.downsample (channels[0], numSamples);
    }

    // Output stage: the glide is run again from the same start, so each sample is
    // compensated by the gain of its own index.
    gain = smoothedInputGain;
    size_t nextInputPeak = 0;

    for (int i = 0; i < numSamples; ++i)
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

namespace
{
    // The stored value as a number, when it is one: a number type, or text that is a
    // decimal number and nothing else. JUCE's own conversion of text overflows an int on a
    // long exponent (undefined behaviour, found by fuzzing); std::from_chars reads any
    // length exactly, and whatever the host's locale.
    std::optional<double> storedNumber (const juce::var& stored)
    {
        if (stored.isDouble() || stored.isInt() || stored.isInt64() || stored.isBool())
            return static_cast<double> (stored);

        auto text = stored.toString().trim().toStdString();

        if (! text.empty() && text.front() == '+')
            text.erase (0, 1);

        if (text.empty() || text.find_first_not_of ("0123456789-.eE") != std::string::npos)
            return std::nullopt;

        double value = 0.0;
        const auto* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars (text.data(), end, value);

        if (error != std::errc() || stop != end)
            return std::nullopt;

        return value;
    }

    // The tree that is restored holds nothing but what a state of ours holds: a PARAMS root
    // with one PARAM {id, value} per parameter the loaded tree names. Whatever else the
    // loaded tree has (other elements, attributes, names) would be saved again with the
    // next state, and JUCE writes back things its reader took in that it cannot read again,
    // such as an attribute given twice (the parameter takes the first, the saved XML keeps
    // the last) or a name with a quote in it; a saved state would then not restore what was
    // applied. As the value tree state does, the last child with a parameter's id counts.
    //
    // A stored value that is not a finite number keeps the parameter's current value; a
    // finite one is brought into the parameter's range, so no restored state can put a
    // parameter out of range or make it NaN.
    juce::ValueTree makeCleanState (const juce::ValueTree& loaded, juce::AudioProcessorValueTreeState& parameters)
    {
        static const juce::Identifier idKey { "id" };
        static const juce::Identifier valueKey { "value" };

        juce::ValueTree clean ("PARAMS");

        for (const auto& child : loaded)
        {
            const auto id = child.getProperty (idKey).toString();
            auto* parameter = parameters.getParameter (id);

            if (parameter == nullptr)
                continue;

            // Brought into range in double precision: a double beyond the range of float
            // has no float to be converted to.
            const auto& range = parameter->getNormalisableRange();
            const auto number = storedNumber (child.getProperty (valueKey));
            const auto restored = number.has_value() && std::isfinite (*number)
                                    ? range.snapToLegalValue (static_cast<float> (juce::jlimit ((double) range.start, (double) range.end, *number)))
                                    : parameters.getRawParameterValue (id)->load();

            auto entry = clean.getChildWithProperty (idKey, id);

            if (! entry.isValid())
            {
                entry = juce::ValueTree ("PARAM");
                entry.setProperty (idKey, id, nullptr);
                clean.appendChild (entry, nullptr);
            }

            entry.setProperty (valueKey, restored, nullptr);
        }

        return clean;
    }

    // The text getXmlFromBinary would parse, checked before JUCE's reader sees it.
    bool blobTextIsSafeToParse (const void* data, int sizeInBytes)
    {
        if (sizeInBytes <= 8)
            return true;

        const auto storedLength = static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));
        const auto length = juce::jmin (sizeInBytes - 8, storedLength);

        return length <= 0 || StateText::isSafeToParse (static_cast<const char*> (data) + 8, length);
    }
}

void HalvornAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0 || ! blobTextIsSafeToParse (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr)
        return;

    const auto state = juce::ValueTree::fromXml (*xml);

    if (! state.isValid())
        return;

    parameters.replaceState (makeCleanState (state, parameters));
}
