/*
 * Plays the same eight sine blocks through two plug-in instances, one of which also receives a NaN
 * or an infinity, and requires equal samples and equal saved states from both. Two tests drive the
 * VST3 module by raw SDK calls: one puts the bad value in the process call, the other sets it on
 * the edit controller. The third goes through JUCE's LV2 hosting and sets the value on a parameter
 * object. A finite value is set before the bad one in each test, so there is a known value to fall
 * back on.
 */
#include "HostOptions.h"
#include "PluginHost.h"
#include "RawVst3Host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// A host (or a broken automation lane) sending a normalised value that is not a finite number:
// the built plug-in keeps the parameter's last finite value for the audio, the state and the
// texts, and takes the next finite value at once. Each run is compared bit for bit with an
// instance that was never sent the bad value.
namespace
{
// These strings are hashed by RawVst3::paramId, so they must match the plug-in's parameter ids
// exactly; the LV2 test looks parameters up by display name instead.
const char* const parameterIds[] = { "gain", "shape", "size", "crop", "gain_compensation", "trim", "digital_clip", "out" };

constexpr double sampleRate = 44100.0;
constexpr int blockSize = 256;
constexpr int numBlocks = 8;
// The two values differ so that holding the old one and moving to the new one give different
// settings to compare.
constexpr double kept = 0.3, next = 0.8;

// The phase runs on across blocks: sample 0 of block 1 is index 256, or 12.8 radians, so there is
// no jump at a block edge. The channel number shifts the phase by one radian, which makes left and
// right differ, and the 1.5 peak goes beyond full scale.
void fillSine (juce::AudioBuffer<float>& buffer, int block)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, 1.5f * (float) std::sin ((block * blockSize + i) * 0.05 + c));
}

// An empty vector counts as finite, so this check says nothing about whether any audio was
// produced.
bool allFinite (const std::vector<float>& samples)
{
    return std::all_of (samples.begin(), samples.end(), [] (float s) { return std::isfinite (s); });
}

// Plays the sine through a raw instance; `changesFor` gives each block's parameter changes.
template <typename ChangesFor>
std::vector<float> play (RawVst3::Instance& instance, ChangesFor&& changesFor)
{
    // Samples are stored block by block, 256 left then 256 right, which gives 4096 floats for a
    // run. Two runs can be compared directly because both use this layout.
    std::vector<float> output;
    juce::AudioBuffer<float> buffer (2, blockSize);

    for (int block = 0; block < numBlocks; ++block)
    {
        fillSine (buffer, block);
        // A fresh container for each block means a value is sent once, in its own block, and the
        // plug-in has to remember it afterwards.
        RawVst3::Changes changes;
        changesFor (block, changes);
        // EXPECT is used because GoogleTest's ASSERT macros only work in functions that return
        // void.
        EXPECT_TRUE (instance.process (buffer, &changes));

        for (int c = 0; c < 2; ++c)
            output.insert (output.end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + blockSize);
    }

    return output;
}

// Members are destroyed in reverse order, so the module goes before the context. Instances are
// locals of the test body and are gone before either.
struct RawVst3Automation : ::testing::Test
{
    RawVst3::HostContext context;
    RawVst3::Module module { hostOptions.vst3Bundle };

    // A fatal failure here keeps the test body from running, which is why the tests can
    // dereference the factory pointer without a check.
    void SetUp() override { ASSERT_NE (module.getFactory(), nullptr) << hostOptions.vst3Bundle; }
};
}

TEST_F (RawVst3Automation, ANonFiniteValueInTheProcessCallIsRefused)
{
    const double nonFinite[] = { std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity() };

    for (const auto* name : parameterIds)
    {
        for (const auto bad : nonFinite)
        {
            SCOPED_TRACE (juce::String (name) + " sent " + juce::String (bad));
            const auto id = RawVst3::paramId (name);
            // New instances for each parameter and bad value keep filter memory or an earlier
            // setting from leaking into the next comparison.
            RawVst3::Instance hit (*module.getFactory(), context), clean (*module.getFactory(), context);
            ASSERT_TRUE (hit.isComplete() && clean.isComplete());
            hit.start (sampleRate, blockSize);
            clean.start (sampleRate, blockSize);

            // Block 0 sets the value, block 2 sends the bad one, block 5 the next finite one.
            const auto hitOutput = play (hit, [&] (int block, RawVst3::Changes& changes) {
                // The hit instance should hold 0.3 through blocks 2 to 4 and move to 0.8 at block
                // 5, just like the clean one, which gets nothing at block 2.
                if (block == 0 || block == 2 || block == 5)
                    changes.set (id, block == 0 ? kept : block == 2 ? bad
                                                                    : next);
            });
            const auto cleanOutput = play (clean, [&] (int block, RawVst3::Changes& changes) {
                if (block == 0 || block == 5)
                    changes.set (id, block == 0 ? kept : next);
            });

            EXPECT_TRUE (allFinite (hitOutput));
            EXPECT_TRUE (hitOutput == cleanOutput);
            EXPECT_TRUE (hit.state() == clean.state());
            // By now the last finite value is 0.8, so the text asked for with the bad value must
            // read like the text for 0.8.
            EXPECT_EQ (hit.text (id, bad), clean.text (id, next));
        }
    }
}

TEST_F (RawVst3Automation, ANaNSetOnTheControllerIsRefused)
{
    for (const auto* name : parameterIds)
    {
        SCOPED_TRACE (name);
        const auto id = RawVst3::paramId (name);
        RawVst3::Instance hit (*module.getFactory(), context), clean (*module.getFactory(), context);
        ASSERT_TRUE (hit.isComplete() && clean.isComplete());

        for (auto* instance : { &hit, &clean })
            instance->controller->setParamNormalized (id, kept);

        // Only one instance gets the NaN, and the states are compared before processing starts, so
        // no audio block has had a chance to correct the value.
        hit.controller->setParamNormalized (id, std::numeric_limits<double>::quiet_NaN());
        EXPECT_TRUE (hit.state() == clean.state());
        EXPECT_EQ (hit.text (id, hit.controller->getParamNormalized (id)), clean.text (id, kept));

        hit.start (sampleRate, blockSize);
        clean.start (sampleRate, blockSize);
        // With no changes in the process calls, a difference in the audio could only come from
        // what was set on the controller.
        const auto none = [] (int, RawVst3::Changes&) {};
        const auto hitOutput = play (hit, none);
        EXPECT_TRUE (allFinite (hitOutput));
        EXPECT_TRUE (hitOutput == play (clean, none));
    }
}

// JUCE's LV2 host sends a parameter as a patch:Set message with the plain value, a NaN staying
// a NaN (an infinity it clamps to an end of the range itself, before it reaches the plug-in).
TEST (Lv2Automation, ANaNIsRefused)
{
    juce::LV2PluginFormat format;
    // Plug-ins are created by URI below, so the format has to search the folder holding the bundle
    // first.
    format.searchPathsForPlugins (juce::FileSearchPath (juce::File (hostOptions.lv2Bundle).getParentDirectory().getFullPathName()), true);

    for (const auto* name : { "Gain", "Trim", "Out", "Soft", "Zero Guard" })
    {
        SCOPED_TRACE (name);
        auto hit = loadPlugin (format, hostOptions.lv2Uri, sampleRate, blockSize);
        auto clean = loadPlugin (format, hostOptions.lv2Uri, sampleRate, blockSize);
        ASSERT_NE (hit.instance, nullptr) << hit.error;
        ASSERT_NE (clean.instance, nullptr) << clean.error;

        // Index 0 is the hit instance and 1 the clean one, following the order of the loop below.
        std::vector<float> outputs[2];
        juce::MemoryBlock states[2];
        int which = 0;

        for (auto* instance : { hit.instance.get(), clean.instance.get() })
        {
            instance->prepareToPlay (sampleRate, blockSize);
            juce::AudioProcessorParameter* parameter = nullptr;

            for (auto* p : instance->getParameters())
                if (p->getName (64) == name)
                    parameter = p;

            ASSERT_NE (parameter, nullptr);
            parameter->setValueNotifyingHost ((float) kept);

            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;

            for (int block = 0; block < numBlocks; ++block)
            {
                // Comparing the pointer singles out the hit instance; the rest of the schedule is
                // shared by both.
                if (block == 2 && instance == hit.instance.get())
                    parameter->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());

                if (block == 5)
                    parameter->setValueNotifyingHost ((float) next);

                fillSine (buffer, block);
                instance->processBlock (buffer, midi);

                for (int c = 0; c < 2; ++c)
                    outputs[which].insert (outputs[which].end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + blockSize);
            }

            instance->getStateInformation (states[which]);
            ++which;
        }

        EXPECT_TRUE (allFinite (outputs[0]));
        EXPECT_TRUE (outputs[0] == outputs[1]);
        EXPECT_TRUE (states[0] == states[1]);
    }
}
