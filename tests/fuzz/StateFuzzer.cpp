/*
 * Turns each fuzz input into a plug-in state, loads it into a new processor and reads the
 * parameters into a snapshot. That snapshot is first tested against the ranges, then compared with
 * one taken from a second processor, which has loaded the state saved by the first. Only after
 * that does the first processor render audio, so nothing that rendering does can touch the
 * comparison.
 */
#include "FuzzSupport.h"
#include "plugin/HalvornAudioProcessor.h"

#include <cmath>
#include <vector>

using namespace halvorn;

// A host hands setStateInformation whatever it saved, or whatever a damaged session file
// now holds. Whatever the bytes, the processor must not crash, must leave every parameter
// finite and inside its range, must save a state that restores exactly those values, and
// must go on producing finite audio with them.
namespace
{
// Both vectors follow the order of getParameters(), so index i means the same parameter in each,
// and in the snapshots of two processors.
struct ParameterSnapshot
{
    std::vector<float> raw;
    std::vector<float> normalised;
};

ParameterSnapshot snapshot (HalvornAudioProcessor& processor)
{
    ParameterSnapshot result;

    for (auto* parameter : processor.getParameters())
    {
        // checkFiniteAndInRange makes the same cast and uses the pointer untested, relying on this
        // check.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        HALVORN_FUZZ_CHECK (ranged != nullptr, "parameter %d is not ranged", parameter->getParameterIndex());
        result.raw.push_back (processor.parameters.getRawParameterValue (ranged->paramID)->load());
        result.normalised.push_back (ranged->getValue());
    }

    return result;
}

void checkFiniteAndInRange (HalvornAudioProcessor& processor, const ParameterSnapshot& values)
{
    const auto& parameters = processor.getParameters();

    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        const auto& range = ranged->getNormalisableRange();
        const auto raw = values.raw[(size_t) i];
        const auto normalised = values.normalised[(size_t) i];
        const auto id = ranged->paramID.toRawUTF8();

        // Both ends of the range count as inside. A NaN is refused, since isfinite is false for
        // it.
        HALVORN_FUZZ_CHECK (std::isfinite (raw) && raw >= range.start && raw <= range.end,
                            "%s = %g outside %g..%g", id, (double) raw, (double) range.start, (double) range.end);
        HALVORN_FUZZ_CHECK (std::isfinite (normalised) && normalised >= 0.0f && normalised <= 1.0f,
                            "%s normalised = %g", id, (double) normalised);

        // A range of 0 to 1 would let 0.5 through, so switches need this exact test.
        if (dynamic_cast<juce::AudioParameterBool*> (ranged) != nullptr)
            HALVORN_FUZZ_CHECK (raw == 0.0f || raw == 1.0f, "%s = %g is not a bool", id, (double) raw);
    }
}

void checkAudioStaysFinite (HalvornAudioProcessor& processor)
{
    constexpr int numSamples = 64;
    processor.prepareToPlay (44100.0, numSamples);

    juce::AudioBuffer<float> buffer (2, numSamples);
    juce::MidiBuffer midi;

    // The second pass starts from whatever the first left in the processor, so a bad value stored
    // in pass 0 can show in pass 1.
    for (int pass = 0; pass < 2; ++pass)
    {
        // processBlock writes its output over the input, so the sine, which peaks near 4.0, is
        // written anew for each pass.
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (channel, i, 4.0f * std::sin (0.3f * (float) (i + channel)));

        processor.processBlock (buffer, midi);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < numSamples; ++i)
                HALVORN_FUZZ_CHECK (std::isfinite (buffer.getSample (channel, i)),
                                    "output sample %d of channel %d is %g", i, channel, (double) buffer.getSample (channel, i));
    }
}
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    FuzzSupport::initialiseJuceOnce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    FuzzSupport::initialiseJuceOnce();

    // A fresh instance per input, so that every crash reproduces from its input alone.
    HalvornAudioProcessor processor;
    // The length is an int: without the cap a larger size_t would not survive the cast.
    processor.setStateInformation (data, (int) juce::jmin (size, (size_t) std::numeric_limits<int>::max()));

    const auto restored = snapshot (processor);
    checkFiniteAndInRange (processor, restored);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    HALVORN_FUZZ_CHECK (saved.getSize() > 9, "the saved state has %d bytes", (int) saved.getSize());

    HalvornAudioProcessor reloaded;
    reloaded.setStateInformation (saved.getData(), (int) saved.getSize());
    const auto again = snapshot (reloaded);

    // Exact equality is meant; nine significant digits in the message are enough to tell two
    // unequal floats apart.
    for (size_t i = 0; i < restored.raw.size(); ++i)
        HALVORN_FUZZ_CHECK (again.raw[i] == restored.raw[i] && again.normalised[i] == restored.normalised[i],
                            "parameter %d came back as %.9g after saving %.9g", (int) i,
                            (double) again.raw[i], (double) restored.raw[i]);

    checkAudioStaysFinite (processor);
    return 0;
}
