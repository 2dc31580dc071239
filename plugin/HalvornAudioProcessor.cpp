#include "plugin/HalvornAudioProcessor.h"

#include "plugin/ParameterIds.h"
#include "plugin/ParameterLayout.h"
#include "plugin/StateReader.h"

#include <cmath>

#if JUCE_INTEL && JUCE_USE_SSE_INTRINSICS
#include <xmmintrin.h>
#endif

namespace halvorn
{
namespace
{
    // The chain runs with denormals flushed to zero, as juce::ScopedNoDenormals leaves them,
    // but the control register is written only when a flag is missing: most hosts run their
    // audio threads that way already, and the two writes on every block cost more than the
    // rest of a small block's bookkeeping.
#if JUCE_INTEL && JUCE_USE_SSE_INTRINSICS
    class FlushedDenormals
    {
    public:
        FlushedDenormals() noexcept
            : saved (_mm_getcsr())
        {
            if ((saved & flags) != flags)
                _mm_setcsr (saved | flags);
        }

        ~FlushedDenormals()
        {
            if ((saved & flags) != flags)
                _mm_setcsr (saved);
        }

        FlushedDenormals (const FlushedDenormals&) = delete;
        FlushedDenormals& operator= (const FlushedDenormals&) = delete;

    private:
        static constexpr unsigned int flags = 0x8040; // flush to zero, denormals are zero
        const unsigned int saved;
    };
#else
    using FlushedDenormals = juce::ScopedNoDenormals;
#endif

    std::atomic<float>* rawValue (juce::AudioProcessorValueTreeState& parameters, const char* id)
    {
        auto* value = parameters.getRawParameterValue (id);
        jassert (value != nullptr);
        return value;
    }
}

HalvornAudioProcessor::HalvornAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "PARAMS", createParameterLayout()),
      gain (rawValue (parameters, ParameterIds::gain)),
      shape (rawValue (parameters, ParameterIds::shape)),
      soft (rawValue (parameters, ParameterIds::size)),
      hard (rawValue (parameters, ParameterIds::crop)),
      gainCompensation (rawValue (parameters, ParameterIds::gainCompensation)),
      trim (rawValue (parameters, ParameterIds::trim)),
      zeroGuard (rawValue (parameters, ParameterIds::digitalClip)),
      out (rawValue (parameters, ParameterIds::out))
{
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
    // division by zero.
    if (! (std::isfinite (sampleRate) && sampleRate > 0.0))
        sampleRate = 44100.0;

    // Far above any real rate, and low enough that every sample count derived from it
    // (the meter's points, the glides, the bypass fade) fits an int.
    sampleRate = juce::jmin (sampleRate, ClipperEngine::highestSampleRate);

    engine.prepare (sampleRate, maximumExpectedSamplesPerBlock, getTotalNumOutputChannels());
    bypass.prepare (sampleRate, maximumExpectedSamplesPerBlock);
}

void HalvornAudioProcessor::releaseResources()
{
}

void HalvornAudioProcessor::reset()
{
    engine.reset();
    bypass.reset();
}

bool HalvornAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

EngineParameters HalvornAudioProcessor::readParameters() const noexcept
{
    // Every field given, in the order of the struct, so that no default is stored first.
    return EngineParameters { gain->load(), soft->load(), shape->load(), hard->load(), trim->load(),
                              out->load(), gainCompensation->load() > 0.5f, zeroGuard->load() > 0.5f };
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
    const FlushedDenormals flushed;

    engine.setParameters (readParameters());

    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());

    engine.process (buffer.getArrayOfWritePointers(), juce::jmin (buffer.getNumChannels(), maxChannels), buffer.getNumSamples());
}

double HalvornAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool HalvornAudioProcessor::acceptsMidi() const { return false; }
bool HalvornAudioProcessor::producesMidi() const { return false; }
bool HalvornAudioProcessor::isMidiEffect() const { return false; }

bool HalvornAudioProcessor::hasEditor() const { return false; }
juce::AudioProcessorEditor* HalvornAudioProcessor::createEditor() { return nullptr; }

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
