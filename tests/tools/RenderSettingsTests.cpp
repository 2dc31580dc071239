/*
 * Checks how the tool turns presets, options and saved states into parameter values. The first two
 * tests have it write a state file, which loadState() puts into a fresh processor and
 * expectValues() compares with the defaults plus the expected changes. The last test compares
 * whole files instead: two renders, and two states.
 */
#include "RenderTestSupport.h"

#include "plugin/HalvornAudioProcessor.h"

#include <map>

using namespace halvorn;

using namespace RenderTest;

namespace
{
using RenderSettings = Fixture;

// Both the baseline for expectValues() and the list of identifiers loadState() reads, so a
// parameter left out here is not checked. The values are in plain units, with 0 or 1 for switches;
// digital_clip is what --zero-guard sets.
const std::map<juce::String, float> defaults {
    { "gain", 0.0f },
    { "shape", 0.0f },
    { "size", 3.34f },
    { "crop", 10.0f },
    { "gain_compensation", 0.0f },
    { "trim", 0.0f },
    { "digital_clip", 1.0f },
    { "out", 0.0f },
};

// The values a host would see after loading the blob into a fresh instance.
std::map<juce::String, float> loadState (const juce::File& blobFile)
{
    juce::MemoryBlock blob;
    // A missing file fails the test but does not stop it: the function returns a value, which
    // rules out ASSERT_TRUE.
    EXPECT_TRUE (blobFile.loadFileAsData (blob)) << "no state at " << blobFile.getFullPathName();

    HalvornAudioProcessor processor;
    processor.setStateInformation (blob.getData(), (int) blob.getSize());

    std::map<juce::String, float> values;

    for (const auto& [id, unused] : defaults)
        values[id] = processor.parameters.getRawParameterValue (id)->load();

    return values;
}

// Parameters not named in changes must still be at their defaults, so a case also fails when an
// option alters something it should leave alone.
void expectValues (const std::map<juce::String, float>& actual, std::map<juce::String, float> changes)
{
    auto expected = defaults;

    for (const auto& [id, value] : changes)
        expected[id] = value;

    // An identifier in changes that defaults lacks is added to expected, and at() then throws, so
    // a misspelt one cannot pass unnoticed.
    for (const auto& [id, value] : expected)
        EXPECT_NEAR (actual.at (id), value, 1.0e-5f) << id;
}
}

TEST_F (RenderSettings, PresetsAndParameterOptionsSetWhatTheyName)
{
    struct Case
    {
        const char* name;
        juce::StringArray arguments;
        std::map<juce::String, float> changes;
    };

    const Case cases[] = {
        { "nothing given keeps the defaults", {}, {} },
        { "a preset sets only the curve", { "--preset", "Smooth 3dB" }, { { "size", 3.0f }, { "shape", -0.4145f }, { "crop", 0.0f } } },
        { "preset names ignore case", { "--preset", "converter 6db" }, { { "size", 6.3f }, { "shape", 0.0f }, { "crop", 4.3f } } },
        { "an option wins over the preset wherever it stands", { "--crop", "50", "--preset", "Smooth 6dB" }, { { "size", 6.0f }, { "shape", -0.3339f }, { "crop", 50.0f } } },
        { "both ends of every range are allowed", { "--gain", "-24", "--shape", "1", "--size", "12", "--crop", "100", "--trim", "-3", "--out", "-6" }, { { "gain", -24.0f }, { "shape", 1.0f }, { "size", 12.0f }, { "crop", 100.0f }, { "trim", -3.0f }, { "out", -6.0f } } },
        { "the switches, in each spelling", { "--zero-guard", "off", "--gain-compensation=on", "--gain=+3.5" }, { { "digital_clip", 0.0f }, { "gain_compensation", 1.0f }, { "gain", 3.5f } } },
        { "the identifiers work as option names too", { "--digital_clip", "no", "--gain_compensation", "yes", "--size", "0" }, { { "digital_clip", 0.0f }, { "gain_compensation", 1.0f }, { "size", 0.0f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto arguments = c.arguments;
        // Every case writes the same settings.state, hence --force. No audio file is named: the
        // tool is run just to save its settings.
        arguments.addArray ({ "--save-state", "settings.state", "--force" });

        const auto run = render (arguments);
        ASSERT_EQ (run.exitCode, 0) << run.err;
        expectValues (loadState (file ("settings.state")), c.changes);
    }
}

TEST_F (RenderSettings, AStateIsLoadedBeforeThePresetAndTheOptions)
{
    ASSERT_EQ (render ({ "--gain", "6", "--out", "-1", "--preset", "Smooth 6dB", "--save-state", "first.state" }).exitCode, 0);

    const auto run = render ({ "--state", "first.state", "--preset", "Converter 3dB", "--trim", "-2", "--save-state", "second.state" });
    ASSERT_EQ (run.exitCode, 0) << run.err;

    // Size, shape and crop are expected at their defaults because Converter 3dB has the default
    // curve. It must replace the size 6 and shape -0.3339 that Smooth 6dB left in the first state,
    // while gain and out come through from that state.
    expectValues (loadState (file ("second.state")), { { "gain", 6.0f }, { "out", -1.0f }, { "trim", -2.0f } });
}

TEST_F (RenderSettings, ARenderFromASavedStateSoundsLikeTheOptionsThatMadeIt)
{
    writeAudio (file ("in.wav"), drumsAndTone (2, 13230), 44100.0, 24);
    // Each value differs from its default, so one lost in saving or loading would leave the second
    // render on a different setting.
    const juce::StringArray settings { "--gain", "7.3", "--shape", "-0.27", "--size", "5.1", "--crop", "13",
                                       "--trim", "-0.7", "--out", "-1.1", "--gain-compensation", "on" };

    auto withOptions = juce::StringArray { "in.wav", "options.wav", "--save-state", "render.state" };
    withOptions.addArray (settings);
    ASSERT_EQ (render (withOptions).exitCode, 0);

    const auto run = render ({ "in.wav", "state.wav", "--state", "render.state" });
    ASSERT_EQ (run.exitCode, 0) << run.err;

    // Compares the files byte for byte, headers included, so the state has to restore the values
    // exactly, not just closely.
    EXPECT_TRUE (file ("options.wav").hasIdenticalContentTo (file ("state.wav")));

    // The state saved beside a render is the one saved on its own.
    auto alone = settings;
    alone.addArray ({ "--save-state", "alone.state" });
    ASSERT_EQ (render (alone).exitCode, 0);
    EXPECT_TRUE (file ("render.state").hasIdenticalContentTo (file ("alone.state")));
}
