/*
 * Runs the same two bypass tests against the VST3 and the LV2 build. Each Format carries a loader,
 * the fixture loads and prepares a new instance from it for each test, and process() wraps that
 * instance as the callback that the shared helpers drive block by block.
 */
#include "HostOptions.h"
#include "PluginHost.h"

#include "../common/BypassSwitching.h"

#include <gtest/gtest.h>

// The host's bypass of each built format, switched the way a host switches it: the VST3's
// Bypass parameter, the LV2's `enabled` port (which JUCE's LV2 host presents as a bypass
// parameter), set between blocks while the instance plays.
namespace
{
using namespace BypassSwitching;

struct Format
{
    const char* name;
    std::function<LoadedPlugin()> load;

    friend void PrintTo (const Format& format, std::ostream* stream) { *stream << format.name; }
};

LoadedPlugin loadVst3()
{
    juce::VST3PluginFormat format;
    return loadPlugin (format, hostOptions.vst3Bundle, sampleRate, blockSize);
}

LoadedPlugin loadLv2()
{
    juce::LV2PluginFormat format;
    // LV2 plug-ins are loaded by URI, so the folder that holds the bundle must be scanned first.
    format.searchPathsForPlugins (juce::FileSearchPath (juce::File (hostOptions.lv2Bundle).getParentDirectory().getFullPathName()), true);
    return loadPlugin (format, hostOptions.lv2Uri, sampleRate, blockSize);
}

struct HostBypass : ::testing::TestWithParam<Format>
{
    LoadedPlugin plugin = GetParam().load();
    juce::MidiBuffer midi;

    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body, so process() can use both pointers
        // untested.
        ASSERT_NE (plugin.instance, nullptr) << plugin.error;
        ASSERT_NE (plugin.instance->getBypassParameter(), nullptr);
        plugin.instance->setRateAndBufferSizeDetails (sampleRate, blockSize);
        plugin.instance->prepareToPlay (sampleRate, blockSize);
    }

    ProcessBlock process()
    {
        return [this] (juce::AudioBuffer<float>& buffer, bool bypassed) {
            auto* bypass = plugin.instance->getBypassParameter();
            const auto value = bypassed ? 1.0f : 0.0f;

            // The parameter is touched only when the state changes, so a run of equal blocks sends
            // no further changes.
            if (bypass->getValue() != value)
                bypass->setValueNotifyingHost (value);

            plugin.instance->processBlock (buffer, midi);
        };
    }
};
}

TEST_P (HostBypass, AClickLeavesBypassedWhereItLeavesProcessed)
{
    const auto processedAt = clickPosition (process(), false);
    const auto bypassedAt = clickPosition (process(), true);

    // Five samples is the plug-in's latency: a click put in at index 100 would have to come out at
    // 105, bypassed or not.
    EXPECT_EQ (processedAt, clickIndex + 5);
    EXPECT_EQ (bypassedAt, processedAt);
}

TEST_P (HostBypass, SwitchingEitherWayStepsNoMoreThanTheSignalsDo)
{
    const auto output = playSine (process());
    EXPECT_LE (largestStep (output), inputStep() * stepAllowance) << "input step " << inputStep();
    EXPECT_TRUE (bypassedBlockIsDelayedInput (output, 5));
}

INSTANTIATE_TEST_SUITE_P (Formats, HostBypass,
                          ::testing::Values (Format { "VST3", loadVst3 }, Format { "LV2", loadLv2 }),
                          [] (const auto& info) { return std::string (info.param.name); });
