#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "dsp/OversampledClipper.h"
#include "plugin/FiniteParameters.h"
#include "plugin/LatencyMatchedBypass.h"
#include "plugin/LevelPoint.h"

#include <array>
#include <atomic>
#include <vector>

namespace halvorn
{
class HalvornAudioProcessor : public juce::AudioProcessor
{
public:
    HalvornAudioProcessor();
    ~HalvornAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    // The host's bypass: the input delayed by the reported latency, with the chain still
    // running underneath (LatencyMatchedBypass).
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    static constexpr int latencySamples = 5;
    static constexpr int maxChannels = OversampledClipper::maxChannels;
    static constexpr int maxPointsPerBlock = 32;
    static constexpr int displayFifoSize = 128;

    // Everything below is shared with the editor, the meter and the tests. The audio
    // thread alone writes the display data; `displayFifo` is the single hand-over.
    juce::AudioProcessorValueTreeState parameters;

    std::vector<float> blockInputPeaks;
    juce::AbstractFifo displayFifo { displayFifoSize };
    std::vector<LevelPoint> displayPoints;
    int samplesPerPoint = 512;
    float inputPeak = 0.0f;
    int inputPeakCounter = 0;
    float outputPeak = 0.0f;
    int outputPeakCounter = 0;
    std::atomic<double> secondsPerPoint { 512.0 / 44100.0 };

    OversampledClipper clipper;

    float smoothedInputGain = 1.0f;
    float gainSmoothingCoefficient = 0.0f;

    std::atomic<float>* gainValue = nullptr;
    std::atomic<float>* shapeValue = nullptr;
    std::atomic<float>* sizeValue = nullptr;
    std::atomic<float>* cropValue = nullptr;
    std::atomic<float>* gainCompensationValue = nullptr;
    std::atomic<float>* trimValue = nullptr;
    std::atomic<float>* digitalClipValue = nullptr;
    std::atomic<float>* outValue = nullptr;

private:
    static_assert (LatencyMatchedBypass::delaySamples == latencySamples);
    static_assert (LatencyMatchedBypass::maxChannels == maxChannels);
    LatencyMatchedBypass bypass;
    NonFiniteValueEcho nonFiniteEcho;

    struct BlockValues;

    BlockValues readBlockValues() const;

    // The gains and curve settings last derived from the parameters, with the raw values
    // they came from: a block whose parameters have not moved reuses them instead of
    // computing six powers again.
    struct DerivedValues
    {
        std::array<float, 6> raw {};     // gain, size, shape, crop, trim, out
        std::array<float, 6> derived {}; // target gain, ceiling, softness, curve shape, trim gain, output gain
        bool valid = false;
    };

    mutable DerivedValues derivedValues;

    void runChain (juce::AudioBuffer<float>&);
    void processChunk (float* const* channels, int numChannels, int numSamples, const BlockValues&);
    bool isSilentAtRest (float* const* channels, int numChannels, int numSamples) const;
    void runSteadyInputStage (float* const* channels, int numChannels, int numSamples, float gain);
    void runSteadyOutputStage (float* const* channels, int numChannels, int numSamples, const BlockValues&, float gain);
    void publishPoint (LevelPoint point);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalvornAudioProcessor)
};
}
