/*
 * Checks what a host can ask of the processor without running audio: the bus layouts it accepts,
 * its answers about name, latency, buses and programs, the parameter table and the preset rows.
 * Most tests write the expected values out as a literal table and walk it in a loop, so that a
 * failure names its row. Each test builds its own HalvornAudioProcessor and none calls
 * prepareToPlay, so parameters start at their defaults and nothing set in one test reaches
 * another.
 */
#include "plugin/HalvornAudioProcessor.h"
#include "plugin/ParameterIds.h"
#include "plugin/Presets.h"

#include <gtest/gtest.h>

using namespace halvorn;

namespace
{
using Set = juce::AudioChannelSet;

// Adds one bus per set. An empty list therefore means no bus at all, while Set::disabled() is a
// bus that exists but has no channels; the cases need both.
juce::AudioProcessor::BusesLayout layoutOf (std::vector<Set> inputs, std::vector<Set> outputs)
{
    juce::AudioProcessor::BusesLayout layout;
    for (auto& s : inputs)
        layout.inputBuses.add (s);
    for (auto& s : outputs)
        layout.outputBuses.add (s);
    return layout;
}

// Looks a parameter up by its id. The reference points into the processor, so it must not outlive
// it.
juce::RangedAudioParameter& parameter (HalvornAudioProcessor& p, const char* id)
{
    auto* result = p.parameters.getParameter (id);
    EXPECT_NE (result, nullptr) << id;
    return *result;
}
}

TEST (Layout, AcceptsOnlyMatchingMonoOrStereo)
{
    HalvornAudioProcessor processor;

    struct Case
    {
        const char* name;
        juce::AudioProcessor::BusesLayout layout;
        bool accepted;
    };
    const Case cases[] = {
        { "mono to mono", layoutOf ({ Set::mono() }, { Set::mono() }), true },
        { "stereo to stereo", layoutOf ({ Set::stereo() }, { Set::stereo() }), true },
        { "mono to stereo", layoutOf ({ Set::mono() }, { Set::stereo() }), false },
        { "stereo to mono", layoutOf ({ Set::stereo() }, { Set::mono() }), false },
        { "5.1 both sides", layoutOf ({ Set::create5point1() }, { Set::create5point1() }), false },
        { "disabled input, stereo output", layoutOf ({ Set::disabled() }, { Set::stereo() }), false },
        { "stereo input, disabled output", layoutOf ({ Set::stereo() }, { Set::disabled() }), false },
        { "no buses at all", layoutOf ({}, {}), false },
    };

    // JUCE's public check compares the bus counts before it asks the processor about channel sets,
    // so the row with no buses is refused on its count alone.
    for (const auto& c : cases)
        EXPECT_EQ (processor.checkBusesLayoutSupported (c.layout), c.accepted) << c.name;
}

TEST (Shell, GivesTheFixedAnswers)
{
    HalvornAudioProcessor processor;

    EXPECT_EQ (processor.getName(), "Halvorn");
    // Read before any prepareToPlay, so the latency has to be reported from construction on.
    EXPECT_EQ (processor.getLatencySamples(), 5);
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_FALSE (processor.hasEditor()); // the formats load HalvornPlugin, which has one
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    // With no bypass parameter, a host's bypass goes through processBlockBypassed instead.
    EXPECT_EQ (processor.getBypassParameter(), nullptr);

    EXPECT_EQ (processor.getBusCount (true), 1);
    EXPECT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (true, 0)->getDefaultLayout(), Set::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getDefaultLayout(), Set::stereo());
    EXPECT_FALSE (processor.canAddBus (true));
    EXPECT_FALSE (processor.canRemoveBus (false));

    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    // Both calls must leave no trace: index 3 is past the single program, and the name given to
    // program 0 must not stick.
    processor.setCurrentProgram (3);
    processor.changeProgramName (0, "ignored");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    // Program 0 is named so that VST3 validators accept the program list.
    EXPECT_EQ (processor.getProgramName (0), "Default");
    EXPECT_EQ (processor.getProgramName (7), "");
}

TEST (Parameters, MatchTheTableInHostOrder)
{
    HalvornAudioProcessor processor;

    struct Row
    {
        const char* id;
        const char* name;
        float start, end, defaultValue;
        bool isBool;
    };
    // Row order is the host's parameter order, so moving a row here means moving the parameter
    // too. The ids are what a saved state stores and differ from the shown names in places, as
    // with "size" shown as "Soft" and "crop" as "Hard"; a name can change without breaking saved
    // states, an id cannot.
    const Row rows[] = {
        { "gain", "Gain", -24.0f, 24.0f, 0.0f, false },
        { "shape", "Shape", -1.0f, 1.0f, 0.0f, false },
        { "size", "Soft", 0.0f, 12.0f, 3.34f, false },
        { "crop", "Hard", 0.0f, 100.0f, 10.0f, false },
        { "gain_compensation", "Gain Compensation", 0.0f, 1.0f, 0.0f, true },
        { "trim", "Trim", -3.0f, 0.0f, 0.0f, false },
        { "digital_clip", "Zero Guard", 0.0f, 1.0f, 1.0f, true },
        { "out", "Out", -6.0f, 0.0f, 0.0f, false },
    };

    const auto& all = processor.getParameters();
    // Stops the test here on a wrong count, because the loop below indexes eight entries.
    ASSERT_EQ (all.size(), 8);

    for (int i = 0; i < 8; ++i)
    {
        const auto& row = rows[i];
        SCOPED_TRACE (row.id);
        // The list holds JUCE's general parameter type; the range and the conversions need the
        // ranged one.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (all[i]);
        ASSERT_NE (p, nullptr);

        EXPECT_EQ (p->getParameterID(), row.id);
        // ParameterIds::all has to keep the same order as the host's list.
        EXPECT_EQ (juce::String (ParameterIds::all[i]), row.id);
        EXPECT_EQ (p->getName (64), row.name);
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_EQ (p->getLabel(), "");
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_EQ (p->getNormalisableRange().start, row.start);
        EXPECT_EQ (p->getNormalisableRange().end, row.end);
        // The framework derives the raw default from the normalised one, which may move it by
        // an ulp (3.34 comes back as 3.3400002).
        EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue (row.id)->load(), row.defaultValue);
        // getDefaultValue() is normalised, so it is converted back first. For the gain, 0.5 gives
        // -24 + 0.5 * 48 = 0.
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getDefaultValue()), row.defaultValue);
        EXPECT_EQ (dynamic_cast<juce::AudioParameterBool*> (p) != nullptr, row.isBool);

        // Only the float parameters are continuous and linear; JUCE gives a bool parameter's range
        // a step of 1.
        if (! row.isBool)
        {
            EXPECT_EQ (p->getNormalisableRange().interval, 0.0f);
            EXPECT_EQ (p->getNormalisableRange().skew, 1.0f);
        }
    }
}

TEST (Parameters, ShowTheirValuesAsText)
{
    HalvornAudioProcessor processor;

    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };
    // One decimal for everything but "crop", which shows whole numbers with halves rounded up, so
    // 2.5 reads 3 and 99.5 reads 100. A small negative value keeps its sign: -0.04 reads -0.0.
    const Case cases[] = {
        { "gain", 0.0f, "0.0" },
        { "gain", -24.0f, "-24.0" },
        { "gain", 24.0f, "24.0" },
        { "size", 3.34f, "3.3" },
        { "shape", -0.4145f, "-0.4" },
        { "shape", -0.04f, "-0.0" },
        { "trim", -1.5f, "-1.5" },
        { "out", -6.0f, "-6.0" },
        { "crop", 10.0f, "10" },
        { "crop", 4.3f, "4" },
        { "crop", 2.5f, "3" },
        { "crop", 99.5f, "100" },
        { "crop", 0.4f, "0" },
    };

    for (const auto& c : cases)
    {
        auto& p = parameter (processor, c.id);
        // getText() takes a normalised value, hence the conversion; the 0 sets no length limit.
        EXPECT_EQ (p.getText (p.convertTo0to1 (c.value), 0), c.text) << c.id << " at " << c.value;
    }

    EXPECT_EQ (parameter (processor, "digital_clip").getCurrentValueAsText(), "On");
    EXPECT_EQ (parameter (processor, "gain_compensation").getCurrentValueAsText(), "Off");
}

TEST (Parameters, MapTheNormalisedMidpointLinearly)
{
    HalvornAudioProcessor processor;

    struct Case
    {
        const char* id;
        float plain;
    };
    const Case cases[] = { { "gain", 0.0f }, { "shape", 0.0f }, { "size", 6.0f }, { "crop", 50.0f }, { "trim", -1.5f }, { "out", -3.0f } };

    for (const auto& c : cases)
    {
        // With linear ranges 0.5 lands halfway between the ends: "trim" gives (-3 + 0) / 2 = -1.5.
        // The raw value is updated within this call, so it can be read straight after.
        parameter (processor, c.id).setValueNotifyingHost (0.5f);
        EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue (c.id)->load(), c.plain) << c.id;
    }
}

TEST (Presets, HoldTheFourFactoryCurvesInSelectorOrder)
{
    struct Row
    {
        const char* name;
        float size, shape, crop;
    };
    const Row rows[] = {
        { "Converter 3dB", 3.34f, 0.0f, 10.0f },
        { "Converter 6dB", 6.3f, 0.0f, 4.3f },
        { "Smooth 3dB", 3.0f, -0.4145f, 0.0f },
        { "Smooth 6dB", 6.0f, -0.3339f, 0.0f },
    };

    ASSERT_EQ (presets.size(), 4u);

    for (size_t i = 0; i < presets.size(); ++i)
    {
        EXPECT_EQ (presets[i].name, rows[i].name);
        EXPECT_EQ (presets[i].size, rows[i].size);
        EXPECT_EQ (presets[i].shape, rows[i].shape);
        EXPECT_EQ (presets[i].crop, rows[i].crop);
    }

    // The first row is the defaults, so a new instance sits on it.
    HalvornAudioProcessor processor;
    // The presets match their literals exactly, but the parameter's default went through the
    // normalised form, so 3.34 needs the tolerant comparison.
    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue ("size")->load(), presets[0].size);
    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue ("shape")->load(), presets[0].shape);
    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue ("crop")->load(), presets[0].crop);
}
