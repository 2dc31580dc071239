/*
 * Sends NaN and both infinities to each parameter of one processor and compares it with a twin
 * that received only finite values. The comparison goes through the parameter, its raw value, a
 * listener, its text, the saved state and the rendered audio. A second test covers a parameter
 * that has no earlier finite value to fall back on.
 */
#include "plugin/HalvornAudioProcessor.h"
#include "plugin/ParameterIds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace halvorn;

// A host (or a broken automation lane) setting a normalised value that is not a finite number:
// every parameter keeps what it had, whoever reads it, and the next finite value counts at once.
namespace
{
const float nonFinite[] = { std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity() };

// What a listener such as the editor's attachment heard last.
struct LastHeard : juce::AudioProcessorParameter::Listener
{
    // Starts at 0 and is attached only after the finite value is set, so for a nonzero kept value
    // the test also needs the bad one to trigger a notification carrying the kept value.
    float value = 0.0f;
    void parameterValueChanged (int, float newValue) override { value = newValue; }
    void parameterGestureChanged (int, bool) override {}
};

// A loud stereo sine through the processor, in blocks of 256.
std::vector<float> play (HalvornAudioProcessor& processor)
{
    processor.prepareToPlay (44100.0, 256);
    std::vector<float> output;
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;

    for (int block = 0; block < 8; ++block)
    {
        // The peak of 1.5 is beyond full scale, and the channel number shifts the phase by one
        // radian, so left and right differ.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                buffer.setSample (c, i, 1.5f * (float) std::sin ((block * 256 + i) * 0.05 + c));

        processor.processBlock (buffer, midi);

        // Appends 256 samples of one channel, then 256 of the other, for each block. This is not
        // interleaved, which is fine as the result is only compared with another from here.
        for (int c = 0; c < 2; ++c)
            output.insert (output.end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + 256);
    }

    return output;
}

juce::String stateText (HalvornAudioProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize())->toString();
}

// Normalised values, inside the 0 to 1 range that setValueNotifyingHost takes.
constexpr float kept = 0.3f, next = 0.8f;
}

TEST (NonFiniteAutomation, EveryParameterKeepsItsLastFiniteValueForEveryReader)
{
    for (const auto* id : ParameterIds::all)
    {
        for (const auto bad : nonFinite)
        {
            SCOPED_TRACE (juce::String (id) + " set to " + juce::String (bad));
            // A fresh pair for each parameter and bad value, so nothing carries over from the
            // previous case.
            HalvornAudioProcessor hit, clean;
            auto& parameter = *hit.parameters.getParameter (id);
            // The twin takes the same finite value by the same call, so any rounding to a
            // parameter's steps hits both; that is why the checks below compare with the twin and
            // not with kept itself.
            clean.parameters.getParameter (id)->setValueNotifyingHost (kept);
            parameter.setValueNotifyingHost (kept);

            LastHeard listener;
            parameter.addListener (&listener);
            parameter.setValueNotifyingHost (bad);
            parameter.removeListener (&listener);

            EXPECT_EQ (parameter.getValue(), clean.parameters.getParameter (id)->getValue());
            EXPECT_EQ (hit.parameters.getRawParameterValue (id)->load(), clean.parameters.getRawParameterValue (id)->load());
            EXPECT_EQ (listener.value, parameter.getValue());
            EXPECT_EQ (parameter.getCurrentValueAsText(), clean.parameters.getParameter (id)->getCurrentValueAsText());
            EXPECT_EQ (parameter.getText (bad, 0), parameter.getCurrentValueAsText());
            EXPECT_EQ (stateText (hit), stateText (clean));
            // NaN is unequal even to itself, so a NaN in the audio fails here even if both renders
            // hold it. Both processors are played equally often, which keeps their histories alike
            // for the second comparison below.
            EXPECT_EQ (play (hit), play (clean));

            // The next finite value takes effect at once.
            parameter.setValueNotifyingHost (next);
            clean.parameters.getParameter (id)->setValueNotifyingHost (next);
            EXPECT_EQ (hit.parameters.getRawParameterValue (id)->load(), clean.parameters.getRawParameterValue (id)->load());
            EXPECT_EQ (play (hit), play (clean));
        }
    }
}

TEST (NonFiniteAutomation, AParameterNeverSetKeepsItsDefault)
{
    for (const auto* id : ParameterIds::all)
    {
        HalvornAudioProcessor processor;
        auto& parameter = *processor.parameters.getParameter (id);
        parameter.setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
        EXPECT_EQ (parameter.getValue(), parameter.getDefaultValue()) << id;
    }
}
