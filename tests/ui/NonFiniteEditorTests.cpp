#include "UiTestSupport.h"

#include "plugin/HalvornAudioProcessor.h"
#include "plugin/ParameterIds.h"
#include "ui/HalvornAudioProcessorEditor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

using namespace halvorn;

// The editor's sliders while a host sends a parameter a value that is not a finite number,
// from the message thread (a host's controller call) and from another thread (automation in
// the process call): every value a slider takes is finite, and it ends on the value kept.
namespace
{
struct ValuesTaken : juce::Slider::Listener
{
    std::vector<double> values;
    void sliderValueChanged (juce::Slider* slider) override { values.push_back (slider->getValue()); }
};

// Two of the editor's knobs and one of its value fields: the child's component ID and the parameter.
struct Knob
{
    const char* child;
    const char* id;
};

constexpr Knob knobs[] = { { "gain", ParameterIds::gain }, { "hard", ParameterIds::crop }, { "trim", ParameterIds::trim } };
}

TEST (NonFiniteEditor, SlidersOnlyEverTakeFiniteValuesAndEndOnTheKeptOne)
{
    const float nonFinite[] = { std::numeric_limits<float>::quiet_NaN(),
                                std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity() };

    for (const auto fromAnotherThread : { false, true })
    {
        for (const auto& knob : knobs)
        {
            for (const auto bad : nonFinite)
            {
                SCOPED_TRACE (juce::String (knob.id) + " set to " + juce::String (bad) + (fromAnotherThread ? " from another thread" : ""));
                HalvornAudioProcessor processor;
                auto& parameter = *processor.parameters.getParameter (knob.id);
                parameter.setValueNotifyingHost (0.3f);
                const auto kept = (double) parameter.convertFrom0to1 (0.3f);

                HalvornAudioProcessorEditor editor (processor);
                auto* slider = dynamic_cast<juce::Slider*> (editor.findChildWithID (knob.child));
                ASSERT_NE (slider, nullptr);
                ASSERT_EQ (slider->getValue(), kept);

                ValuesTaken taken;
                slider->addListener (&taken);

                if (fromAnotherThread)
                {
                    std::thread host ([&] { parameter.setValueNotifyingHost (bad); });
                    host.join();
                }
                else
                {
                    parameter.setValueNotifyingHost (bad);
                }

                // A NaN that reached a slider would never settle: the slider's value object
                // counts it as changed each time and posts it again, so the message loop would
                // never come back. Stop here rather than pump such a loop.
                ASSERT_TRUE (std::isfinite (parameter.getValue()));
                ASSERT_TRUE (std::none_of (taken.values.begin(), taken.values.end(), [] (double value) { return std::isnan (value); }));
                uitest::pumpMessages (100);
                slider->removeListener (&taken);

                const auto nonFiniteTaken = std::count_if (taken.values.begin(), taken.values.end(),
                                                           [] (double value) { return ! std::isfinite (value); });
                EXPECT_EQ (nonFiniteTaken, 0);

                EXPECT_EQ (slider->getValue(), kept);
                EXPECT_FALSE (slider->getTextFromValue (slider->getValue()).containsIgnoreCase ("nan"));
            }
        }
    }
}
