#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "dsp/ClipperEngine.h"
#include "plugin/FiniteParameters.h"
#include "plugin/LatencyMatchedBypass.h"

#include <atomic>

namespace halvorn
{
// The plug-in's processor: the host's parameters, bypass and state around the audio
// chain (ClipperEngine). It has no editor of its own, so that programs without a user
// interface link none; the plug-in formats load HalvornPlugin, which adds it.
class HalvornAudioProcessor : public juce::AudioProcessor
{
public:
    HalvornAudioProcessor();
    ~HalvornAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    // Hosts call this when they stop processing (JUCE's VST3 client on setProcessing
    // (false)): the chain and the bypass forget the audio they held, as after
    // prepareToPlay, without allocating.
    void reset() override;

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
    static constexpr int maxChannels = ClipperEngine::maxChannels;

    juce::AudioProcessorValueTreeState parameters;

    /** The display points the audio thread makes, for the one thread that shows them. */
    LevelPointQueue& getLevelPoints() noexcept { return engine.getLevelPoints(); }

    /** Seconds of audio per display point at the prepared rate; safe from any thread. */
    double getSecondsPerPoint() const noexcept { return engine.getSecondsPerPoint(); }

    /** The chain, for offline hosts and tests that ask how far it has come. */
    const ClipperEngine& getEngine() const noexcept { return engine; }

private:
    static_assert (LatencyMatchedBypass::delaySamples == latencySamples);
    static_assert (LatencyMatchedBypass::maxChannels == maxChannels);

    EngineParameters readParameters() const noexcept;
    void runChain (juce::AudioBuffer<float>&);

    ClipperEngine engine;
    LatencyMatchedBypass bypass;
    NonFiniteValueEcho nonFiniteEcho;

    std::atomic<float>* gain = nullptr;
    std::atomic<float>* shape = nullptr;
    std::atomic<float>* soft = nullptr;
    std::atomic<float>* hard = nullptr;
    std::atomic<float>* gainCompensation = nullptr;
    std::atomic<float>* trim = nullptr;
    std::atomic<float>* zeroGuard = nullptr;
    std::atomic<float>* out = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalvornAudioProcessor)
};
}
