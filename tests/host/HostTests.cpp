/*
 * Loads the built VST3 and LV2 bundles and checks what a host sees of them: identity, buses,
 * parameters, latency, state and audio. The tests go through JUCE's hosting classes, except the
 * last, which opens the VST3 module itself and talks to its factory. Paths come from the global
 * hostOptions, which must be filled before the tests run. Rendered audio is compared with a
 * reference file of raw floats, or with another instance's output where the input is altered. Each
 * test loads its own instances, so no parameter or filter history passes from one to the next.
 */
#include "HostOptions.h"
#include "PluginHost.h"

#include "../common/BufferComparison.h"
#include "../common/RenderThroughProcessor.h"

#include <gtest/gtest.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>

namespace
{
// The order is the VST3's parameter order. The default texts and the values of the VST3 state test
// are matched to it by index: entry 3 is Hard, whose default reads 10.
const juce::StringArray expectedParameterNames { "Gain", "Shape", "Soft", "Hard", "Gain Compensation",
                                                 "Trim", "Zero Guard", "Out" };
const juce::StringArray expectedDefaultTexts { "0.0", "0.0", "3.3", "10", "Off", "0.0", "On", "0.0" };

struct Vst3Host : ::testing::Test
{
    juce::VST3PluginFormat format;

    // ASSERT macros need a function that returns void, so a failed load is only recorded here;
    // callers test the instance themselves before using it.
    LoadedPlugin load()
    {
        auto plugin = loadPlugin (format, hostOptions.vst3Bundle);
        EXPECT_NE (plugin.instance, nullptr) << plugin.error;
        return plugin;
    }
};

juce::AudioProcessor::BusesLayout layoutOf (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in);
    layout.outputBuses.add (out);
    return layout;
}

// The entries of settings must stand in the order of expectedParameterNames, as settings[i] goes
// to the parameter with name i. A name that matches nothing is passed over in silence, and would
// show only as a difference in the audio.
std::vector<float> render (juce::AudioPluginInstance& instance)
{
    using namespace ReferenceRender;

    // By name: LV2 hosts list the parameters in their own order.
    for (size_t i = 0; i < std::size (settings); ++i)
        for (auto* parameter : instance.getParameters())
            if (parameter->getName (64) == expectedParameterNames[(int) i])
                parameter->setValueNotifyingHost (settings[i].normalised);

    return renderThrough (instance);
}

// The plug-in modules this process has mapped, from the kernel's own list: the proof of
// which file a host really loaded, whatever else is installed on the machine.
juce::StringArray mappedModulesNamed (const juce::String& fileName)
{
    juce::StringArray paths;

    // The text from the first slash on is the mapped file's path; a line without a slash gives an
    // empty string and matches nothing. One library is mapped in several pieces and has a line for
    // each, hence addIfNotAlreadyThere.
    for (const auto& line : juce::StringArray::fromLines (juce::File ("/proc/self/maps").loadFileAsString()))
    {
        const auto path = line.fromFirstOccurrenceOf ("/", true, false).trim();

        // The added slash compares whole file names: /x/libHalvorn.so ends with Halvorn.so but not
        // with /Halvorn.so.
        if (path.endsWith ("/" + fileName))
            paths.addIfNotAlreadyThere (path);
    }

    return paths;
}

juce::String realPath (const juce::File& file)
{
    // The kernel lists paths with symbolic links resolved, so the expected paths must be resolved
    // too before they can be compared as strings. If realpath fails, as for a missing file, the
    // unresolved path is returned.
    char resolved[PATH_MAX];
    return realpath (file.getFullPathName().toRawUTF8(), resolved) != nullptr ? juce::String (resolved) : file.getFullPathName();
}

juce::File vst3Module() { return juce::File (hostOptions.vst3Bundle).getChildFile ("Contents/x86_64-linux/Halvorn.so"); }

juce::File lv2Module() { return juce::File (hostOptions.lv2Bundle).getChildFile ("libHalvorn.so"); }

// Every Halvorn module in the process is one of the bundles under test, and `module` is in.
void expectOnlyTheModulesUnderTest (const juce::File& module)
{
    // Both bundles are allowed whichever one is asked for, since an earlier test in the same
    // process may have left the other mapped.
    const juce::StringArray underTest { realPath (vst3Module()), realPath (lv2Module()) };
    juce::StringArray mapped;
    mapped.addArray (mappedModulesNamed ("Halvorn.so"));
    mapped.addArray (mappedModulesNamed ("libHalvorn.so"));

    for (const auto& path : mapped)
        std::cout << "[ loaded   ] " << path << std::endl;

    EXPECT_TRUE (mapped.contains (realPath (module))) << "not loaded: " << module.getFullPathName();

    for (const auto& path : mapped)
        EXPECT_TRUE (underTest.contains (path)) << "a module that is not under test was loaded: " << path;
}

// The file is taken as floats in this machine's byte order. Integer division drops an incomplete
// last value, so 10 bytes give 2 floats and the copy takes 8 bytes. A missing file gives an empty
// vector, which the callers catch by checking emptiness or size.
std::vector<float> readReference()
{
    juce::MemoryBlock data;
    juce::File (hostOptions.referenceFile).loadFileAsData (data);
    std::vector<float> samples (data.getSize() / sizeof (float));
    std::memcpy (samples.data(), data.getData(), samples.size() * sizeof (float));
    return samples;
}
}

TEST_F (Vst3Host, DescribesItselfAsHalvornByTolvanic)
{
    const auto plugin = load();
    ASSERT_NE (plugin.instance, nullptr);

    EXPECT_EQ (plugin.description.fileOrIdentifier, juce::File (hostOptions.vst3Bundle).getFullPathName());
    expectOnlyTheModulesUnderTest (vst3Module());

    EXPECT_EQ (plugin.description.name, "Halvorn");
    EXPECT_EQ (plugin.description.manufacturerName, "Tolvanic");
    EXPECT_EQ (plugin.description.version, "1.0.1");
    EXPECT_EQ (plugin.description.category, "Fx|Distortion|Mastering");
    EXPECT_FALSE (plugin.description.isInstrument);

    // JUCE 8 describes a VST3 from the bundle's moduleinfo.json without opening it, and
    // that file has no channel counts; the instance's description has them on both.
    const auto described = plugin.instance->getPluginDescription();
    EXPECT_EQ (described.numInputChannels, 2);
    EXPECT_EQ (described.numOutputChannels, 2);
    EXPECT_FALSE (plugin.instance->acceptsMidi());
    EXPECT_FALSE (plugin.instance->producesMidi());
    EXPECT_EQ (plugin.instance->getName(), "Halvorn");
}

TEST_F (Vst3Host, ReportsFiveSamplesOfLatencyBeforePreparing)
{
    const auto plugin = load();
    ASSERT_NE (plugin.instance, nullptr);

    // JUCE's host only reads the latency when it prepares; ask the VST3 processor itself.
    struct ComponentFinder : juce::ExtensionsVisitor
    {
        // Filled in by the visit and borrowed from the instance, so it is not released here and is
        // good only while plugin lives.
        Steinberg::Vst::IComponent* component = nullptr;
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
    } finder;

    plugin.instance->getExtensions (finder);
    auto* component = finder.component;
    ASSERT_NE (component, nullptr);
    // Queries the component for its audio interface, and releases that reference by itself at the
    // end of the test.
    Steinberg::FUnknownPtr<Steinberg::Vst::IAudioProcessor> audioProcessor (component);
    ASSERT_TRUE (audioProcessor);
    EXPECT_EQ (audioProcessor->getLatencySamples(), 5u);

    // At 96000 Hz the answer is still five: the latency is a count of samples that does not grow
    // with the rate.
    plugin.instance->prepareToPlay (96000.0, 64);
    EXPECT_EQ (plugin.instance->getLatencySamples(), 5);
    EXPECT_EQ (plugin.instance->getTailLengthSeconds(), 0.0);
}

TEST_F (Vst3Host, PublishesEightParametersAndTheHostBypass)
{
    const auto plugin = load();
    ASSERT_NE (plugin.instance, nullptr);

    const auto& parameters = plugin.instance->getParameters();
    // Fatal, because the code below indexes up to 8: eight parameters of the plug-in's own, then
    // the bypass.
    ASSERT_EQ (parameters.size(), 9);

    for (int i = 0; i < expectedParameterNames.size(); ++i)
    {
        SCOPED_TRACE (expectedParameterNames[i]);
        EXPECT_EQ (parameters[i]->getName (64), expectedParameterNames[i]);
        EXPECT_EQ (parameters[i]->getCurrentValueAsText(), expectedDefaultTexts[i]);
        EXPECT_TRUE (parameters[i]->isAutomatable());
    }

    EXPECT_EQ (parameters[8]->getName (64), "Bypass");

    // The texts the host shows for values it sets.
    parameters[0]->setValue (1.0f);
    // setValue takes the normalised 0 to 1, while the text is in the parameter's own units: 1.0 is
    // the top of Gain and reads 24.0.
    EXPECT_EQ (parameters[0]->getCurrentValueAsText(), "24.0");
    parameters[3]->setValue (0.995f);
    EXPECT_EQ (parameters[3]->getCurrentValueAsText(), "100");
    parameters[2]->setValue (0.5f);
    EXPECT_EQ (parameters[2]->getCurrentValueAsText(), "6.0");
}

TEST_F (Vst3Host, HasOneStereoBusEachWayAndAcceptsOnlyMatchingMonoOrStereo)
{
    const auto plugin = load();
    ASSERT_NE (plugin.instance, nullptr);
    auto& instance = *plugin.instance;

    ASSERT_EQ (instance.getBusCount (true), 1);
    ASSERT_EQ (instance.getBusCount (false), 1);
    EXPECT_EQ (instance.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (instance.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (instance.getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());

    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();

    // The mixed layouts are refused first. The change to mono and back is then confirmed by the
    // channel count, which shows that an accepted layout was also applied.
    EXPECT_FALSE (instance.setBusesLayout (layoutOf (mono, stereo)));
    EXPECT_FALSE (instance.setBusesLayout (layoutOf (stereo, mono)));
    EXPECT_TRUE (instance.setBusesLayout (layoutOf (mono, mono)));
    EXPECT_EQ (instance.getTotalNumOutputChannels(), 1);
    EXPECT_TRUE (instance.setBusesLayout (layoutOf (stereo, stereo)));
    EXPECT_EQ (instance.getTotalNumOutputChannels(), 2);
}

TEST_F (Vst3Host, StateRoundTripsIntoANewInstance)
{
    const auto first = load();
    ASSERT_NE (first.instance, nullptr);

    // In the order of expectedParameterNames. The two switches get the opposite of their defaults:
    // Gain Compensation, Off by default, gets 1.0 and Zero Guard, On by default, gets 0.0, so a
    // state that restored nothing would fail.
    const float values[] = { 0.9f, 0.1f, 0.7f, 0.33f, 1.0f, 0.2f, 0.0f, 0.4f };
    auto& parameters = first.instance->getParameters();

    for (int i = 0; i < 8; ++i)
        parameters[i]->setValueNotifyingHost (values[i]);

    juce::MemoryBlock state;
    first.instance->getStateInformation (state);
    ASSERT_GT (state.getSize(), 8u);

    const auto second = load();
    ASSERT_NE (second.instance, nullptr);
    second.instance->setStateInformation (state.getData(), (int) state.getSize());

    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE (expectedParameterNames[i]);
        EXPECT_NEAR (second.instance->getParameters()[i]->getValue(), values[i], 1.0e-6f);
        EXPECT_EQ (second.instance->getParameters()[i]->getCurrentValueAsText(), parameters[i]->getCurrentValueAsText());
    }
}

TEST_F (Vst3Host, RendersBitForBitWhatTheLinkedProcessorRenders)
{
    const auto reference = readReference();
    ASSERT_FALSE (reference.empty()) << "missing " << hostOptions.referenceFile;

    const auto plugin = load();
    ASSERT_NE (plugin.instance, nullptr);
    const auto output = render (*plugin.instance);

    ASSERT_EQ (output.size(), reference.size());
    size_t mismatches = 0;

    // Bytes are compared, so 0.0 and -0.0 count as different, though == would call them equal.
    // Counting gives one failure with a total instead of one per sample.
    for (size_t i = 0; i < output.size(); ++i)
        if (std::memcmp (&output[i], &reference[i], sizeof (float)) != 0)
            ++mismatches;

    EXPECT_EQ (mismatches, 0u);
}

namespace
{
using StereoSamples = std::array<std::vector<float>, 2>;
constexpr int hostBlock = 512;

// The samples from `start` on, through an instance at its default settings (where the
// input gain stands still), in host blocks.
StereoSamples renderFrom (juce::AudioPluginInstance& instance, const StereoSamples& input, int start = 0)
{
    instance.setRateAndBufferSizeDetails (44100.0, hostBlock);
    instance.prepareToPlay (44100.0, hostBlock);

    // With start at 1024, an input of 44100 samples leaves 43076 to render, and output index 0
    // stands for input index 1024.
    const auto length = (int) input[0].size() - start;
    StereoSamples output { std::vector<float> ((size_t) length), std::vector<float> ((size_t) length) };
    juce::AudioBuffer<float> buffer (2, hostBlock);
    juce::MidiBuffer midi;

    for (int position = 0; position < length; position += hostBlock)
    {
        const auto n = std::min (hostBlock, length - position);
        // The last block may be short: 44100 samples are 86 blocks of 512 and one of 68. The final
        // true keeps the allocated memory when shrinking; old contents need not be kept, as the
        // copy below fills every sample.
        buffer.setSize (2, n, false, false, true);

        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, input[(size_t) c].data() + start + position, n);

        instance.processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            std::memcpy (output[(size_t) c].data() + position, buffer.getReadPointer (c), sizeof (float) * (size_t) n);
    }

    instance.releaseResources();
    return output;
}

bool silent (const float* samples, int count)
{
    return std::all_of (samples, samples + count, [] (float x) { return x == 0.0f; });
}
}

// A sample too loud for the filters in the left channel and a NaN in the right: each
// silences its own channel for the block that holds it, and from the next block on that
// channel plays what a fresh instance plays; the rest of the file is untouched.
TEST_F (Vst3Host, AValueTheFiltersCannotHoldSilencesOnlyItsChannelForOneBlock)
{
    constexpr int length = 44100;
    StereoSamples input;

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            input[(size_t) c].push_back (0.9f * (float) std::sin (2.0 * M_PI * 440.0 * i / 44100.0 + c));

    auto spoiled = input;
    // 3.4e38 is still finite, just under the largest float of about 3.403e38, but arithmetic on it
    // can overflow. Index 1000 lies in block 1, samples 512 to 1023.
    spoiled[0][1000] = 3.4e38f;
    // 20000 / 512 is 39 in whole blocks, so the NaN lies in block 39, samples 19968 to 20479.
    spoiled[1][20000] = std::numeric_limits<float>::quiet_NaN();

    // Each call loads a new instance, so no render inherits filter history from another. A failed
    // load returns empty vectors instead of using a null pointer.
    auto renderNew = [this] (const StereoSamples& samples, int start) {
        const auto plugin = load();
        return plugin.instance != nullptr ? renderFrom (*plugin.instance, samples, start) : StereoSamples {};
    };

    const auto clean = renderNew (input, 0);
    const auto output = renderNew (spoiled, 0);
    // What a channel must play after its silent block: an instance started at sample 1024 for the
    // left, and at 20480 for the right, both on the unspoiled input. A channel that was merely
    // muted, with its old filter history kept, would not be starting afresh as these do.
    const auto leftRestarted = renderNew (input, 2 * hostBlock);
    const auto rightRestarted = renderNew (input, 40 * hostBlock);
    ASSERT_EQ (output[1].size(), (size_t) length);
    ASSERT_EQ (rightRestarted[1].size(), (size_t) (length - 40 * hostBlock));

    // Left: block 0 as in the unspoiled render, block 1 silent, then the late start from sample
    // 1024 to the end. The NaN that comes later on the right must leave no mark here.
    const auto* left = output[0].data();
    EXPECT_TRUE (sameSamples (left, clean[0].data(), hostBlock));
    EXPECT_TRUE (silent (left + hostBlock, hostBlock));
    EXPECT_TRUE (sameSamples (left + 2 * hostBlock, leftRestarted[0].data(), length - 2 * hostBlock));

    // Right: the first 39 blocks, 19968 samples, equal the unspoiled render although the left was
    // silenced in block 1. After the silent block 39, the remaining 23620 samples equal the late
    // start.
    const auto* right = output[1].data();
    EXPECT_TRUE (sameSamples (right, clean[1].data(), 39 * hostBlock));
    EXPECT_TRUE (silent (right + 39 * hostBlock, hostBlock));
    EXPECT_TRUE (sameSamples (right + 40 * hostBlock, rightRestarted[1].data(), length - 40 * hostBlock));
}

TEST (Lv2Host, LoadsTheBundleWithItsPortsAndRendersTheSameAudio)
{
    juce::LV2PluginFormat format;
    // The scan makes the bundle known to this format object, which then loads it by URI. It is
    // given the parent folder, because bundles are looked for inside the folders searched.
    const auto found = format.searchPathsForPlugins (juce::FileSearchPath (juce::File (hostOptions.lv2Bundle).getParentDirectory().getFullPathName()), true);
    ASSERT_TRUE (found.contains (hostOptions.lv2Uri)) << found.joinIntoString (", ");
    const auto plugin = loadPlugin (format, hostOptions.lv2Uri);
    ASSERT_NE (plugin.instance, nullptr) << plugin.error;
    expectOnlyTheModulesUnderTest (lv2Module());

    EXPECT_EQ (plugin.description.name, "Halvorn");
    EXPECT_EQ (plugin.description.manufacturerName, "Tolvanic");
    EXPECT_EQ (plugin.description.numInputChannels, 2);
    EXPECT_EQ (plugin.description.numOutputChannels, 2);

    juce::StringArray names;
    for (auto* parameter : plugin.instance->getParameters())
        names.add (parameter->getName (64));

    for (const auto& name : expectedParameterNames)
        EXPECT_TRUE (names.contains (name)) << name;

    const auto reference = readReference();
    const auto output = render (*plugin.instance);
    ASSERT_EQ (output.size(), reference.size());

    // The largest difference must be exactly zero. Unlike the byte comparison in the VST3 test,
    // this accepts -0.0 where the reference has 0.0.
    float largestDifference = 0.0f;

    for (size_t i = 0; i < output.size(); ++i)
        largestDifference = std::max (largestDifference, std::abs (output[i] - reference[i]));

    EXPECT_EQ (largestDifference, 0.0f);
}

namespace
{
struct Lv2HostParameters : ::testing::Test
{
    juce::LV2PluginFormat format;

    void SetUp() override
    {
        const auto folder = juce::File (hostOptions.lv2Bundle).getParentDirectory().getFullPathName();
        ASSERT_TRUE (format.searchPathsForPlugins (juce::FileSearchPath (folder), true).contains (hostOptions.lv2Uri));
    }

    LoadedPlugin load()
    {
        auto plugin = loadPlugin (format, hostOptions.lv2Uri);
        EXPECT_NE (plugin.instance, nullptr) << plugin.error;
        return plugin;
    }

    // Searches by displayed name, as the position in an LV2 host's list is not fixed by the
    // plug-in. Null means not found, so callers must check.
    static juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name)
    {
        for (auto* parameter : instance.getParameters())
            if (parameter->getName (64) == name)
                return parameter;

        return nullptr;
    }

    // An LV2 host hears of parameter changes in the plug-in's output events, which
    // the plug-in writes in run().
    static void runOneBlock (juce::AudioPluginInstance& instance)
    {
        // Prepare and release surround the single block, so the caller passes an instance that is
        // not already playing and gets it back stopped.
        instance.prepareToPlay (44100.0, 64);
        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        juce::MidiBuffer midi;
        instance.processBlock (buffer, midi);
        instance.releaseResources();
    }
};
}

// What the plug-in itself changes (its state here, its editor in a session) reaches the
// host's copy of the parameters: every value below differs from the parameter's default.
TEST_F (Lv2HostParameters, FollowTheValuesThePluginsStateRestores)
{
    const std::pair<const char*, float> values[] { { "Gain", 0.9f }, { "Shape", 0.1f }, { "Soft", 0.7f }, { "Hard", 0.33f }, { "Gain Compensation", 1.0f }, { "Trim", 0.2f }, { "Zero Guard", 0.0f }, { "Out", 0.4f } };
    const auto first = load();
    ASSERT_NE (first.instance, nullptr);

    for (const auto& [name, value] : values)
    {
        auto* parameter = parameterNamed (*first.instance, name);
        ASSERT_NE (parameter, nullptr) << name;
        parameter->setValueNotifyingHost (value);
    }

    // In LV2 the plug-in also receives the host's parameter changes in run(), so a block must pass
    // before the state is saved.
    runOneBlock (*first.instance);
    juce::MemoryBlock state;
    first.instance->getStateInformation (state);

    const auto second = load();
    ASSERT_NE (second.instance, nullptr);
    second.instance->setStateInformation (state.getData(), (int) state.getSize());
    runOneBlock (*second.instance);

    for (const auto& [name, value] : values)
    {
        SCOPED_TRACE (name);
        auto* parameter = parameterNamed (*second.instance, name);
        ASSERT_NE (parameter, nullptr);
        EXPECT_NEAR (parameter->getValue(), value, 1.0e-6f);
    }
}

namespace
{
struct FactoryClass
{
    std::array<uint8_t, 16> cid;
    juce::String category, name, subCategories, vendor, version, sdkVersion;
    int cardinality;
    uint32_t flags;
};
}

// The module's factory as a VST3 host reads it, below JUCE's hosting layer.
TEST (Vst3Factory, RegistersTheComponentThenTheControllerWithTheirIdentity)
{
    const auto module = juce::File (hostOptions.vst3Bundle).getChildFile ("Contents/x86_64-linux/Halvorn.so");
    // Closes the module when destroyed, so it must outlive the factory and everything made from
    // it.
    juce::DynamicLibrary library;
    ASSERT_TRUE (library.open (module.getFullPathName())) << module.getFullPathName();

    using GetFactory = Steinberg::IPluginFactory*(PLUGIN_API*) ();
    auto moduleEntry = reinterpret_cast<bool (*) (void*)> (library.getFunction ("ModuleEntry"));
    auto getFactory = reinterpret_cast<GetFactory> (library.getFunction ("GetPluginFactory"));
    ASSERT_NE (moduleEntry, nullptr);
    ASSERT_NE (getFactory, nullptr);
    // On Linux a VST3 module must be given its own library handle through ModuleEntry before its
    // factory is asked for.
    ASSERT_TRUE (moduleEntry (library.getNativeHandle()));

    auto* factory = getFactory();
    ASSERT_NE (factory, nullptr);

    Steinberg::PFactoryInfo info;
    ASSERT_EQ (factory->getFactoryInfo (&info), Steinberg::kResultOk);
    EXPECT_STREQ (info.vendor, "Tolvanic");
    EXPECT_STREQ (info.url, "https://tolvanic.com");
    EXPECT_STREQ (info.email, "support@tolvanic.com");
    EXPECT_EQ (info.flags, 16);

    Steinberg::FUnknownPtr<Steinberg::IPluginFactory2> factory2 (factory);
    ASSERT_TRUE (factory2);
    ASSERT_EQ (factory->countClasses(), 2);

    std::vector<FactoryClass> classes;

    // Position matters: the checks below expect the component at 0 and the controller at 1.
    for (int i = 0; i < 2; ++i)
    {
        Steinberg::PClassInfo2 c;
        ASSERT_EQ (factory2->getClassInfo2 (i, &c), Steinberg::kResultOk);
        FactoryClass fc;
        std::memcpy (fc.cid.data(), c.cid, 16);
        fc.category = c.category;
        fc.name = c.name;
        fc.subCategories = c.subCategories;
        fc.vendor = c.vendor;
        fc.version = c.version;
        fc.sdkVersion = c.sdkVersion;
        fc.cardinality = c.cardinality;
        fc.flags = c.classFlags;
        classes.push_back (fc);
    }

    // Outside Windows the SDK lays the four words out big-endian; the Windows build uses
    // the COM order (01 EF CD AB 82 91 EB FA ...). The codes TlVc and HlVn end both.
    const std::array<uint8_t, 16> componentId { 0xAB, 0xCD, 0xEF, 0x01, 0x91, 0x82, 0xFA, 0xEB, 'T', 'l', 'V', 'c', 'H', 'l', 'V', 'n' };
    // Differs from the component's id only in bytes 4 to 7: 12 34 AB CD in place of 91 82 FA EB.
    const std::array<uint8_t, 16> controllerId { 0xAB, 0xCD, 0xEF, 0x01, 0x12, 0x34, 0xAB, 0xCD, 'T', 'l', 'V', 'c', 'H', 'l', 'V', 'n' };

    EXPECT_EQ (classes[0].cid, componentId);
    EXPECT_EQ (classes[0].category, "Audio Module Class");
    EXPECT_EQ (classes[0].subCategories, "Fx|Distortion|Mastering");
    EXPECT_EQ (classes[1].cid, controllerId);
    EXPECT_EQ (classes[1].category, "Component Controller Class");

    for (const auto& c : classes)
    {
        EXPECT_EQ (c.name, "Halvorn");
        EXPECT_EQ (c.vendor, "Tolvanic");
        EXPECT_EQ (c.version, "1.0.1");
        EXPECT_EQ (c.cardinality, 0x7FFFFFFF);
        EXPECT_EQ (c.flags, 0u);
        EXPECT_TRUE (c.sdkVersion.startsWith ("VST 3.")) << c.sdkVersion;
    }

    std::cout << "[ sdk      ] " << classes[0].sdkVersion << std::endl;

    // The program lists the controller publishes once it is connected to its component, as
    // a host connects them, printed so that builds on different JUCE versions compare.
    {
        // The block scope ends the lives of componentPoint, controllerPoint and units, and with
        // them their references, before the factory is released and the module is shut down.
        Steinberg::TUID componentCid, controllerCid;
        std::memcpy (componentCid, classes[0].cid.data(), 16);
        std::memcpy (controllerCid, classes[1].cid.data(), 16);
        Steinberg::Vst::IComponent* component = nullptr;
        Steinberg::Vst::IEditController* controller = nullptr;
        // Each createInstance hands over a reference that this test owns and gives back with
        // release() below.
        ASSERT_EQ (factory->createInstance (componentCid, Steinberg::Vst::IComponent::iid, (void**) &component), Steinberg::kResultOk);
        ASSERT_EQ (factory->createInstance (controllerCid, Steinberg::Vst::IEditController::iid, (void**) &controller), Steinberg::kResultOk);
        component->initialize (nullptr);
        controller->initialize (nullptr);
        Steinberg::FUnknownPtr<Steinberg::Vst::IConnectionPoint> componentPoint (component), controllerPoint (controller);
        ASSERT_TRUE (componentPoint && controllerPoint);
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);

        Steinberg::FUnknownPtr<Steinberg::Vst::IUnitInfo> units (controller);
        ASSERT_TRUE (units);
        std::cout << "[ programs ] " << units->getProgramListCount() << " program list(s)";

        for (Steinberg::int32 i = 0; i < units->getProgramListCount(); ++i)
        {
            Steinberg::Vst::ProgramListInfo list {};
            units->getProgramListInfo (i, list);
            // Zeroed first, so that a list without a program 0 prints an empty name rather than
            // stray characters.
            Steinberg::Vst::String128 name {};
            units->getProgramName (list.id, 0, name);
            std::cout << ", list " << i << " with " << list.programCount << " program(s), the first named \""
                      << juce::String (juce::CharPointer_UTF16 ((const juce::CharPointer_UTF16::CharType*) name)) << "\"";
        }

        std::cout << std::endl;
        // Taken down in stages: the link first, in both directions, then terminate(), and
        // release() last, since a released object may be gone.
        componentPoint->disconnect (controllerPoint);
        controllerPoint->disconnect (componentPoint);
        controller->terminate();
        component->terminate();
        controller->release();
        component->release();
    }

    factory->release();

    // ModuleExit comes after the releases above, as it closes down the module that their code
    // lives in. It is called only if the module exports it, while a missing ModuleEntry fails the
    // test.
    if (auto moduleExit = reinterpret_cast<bool (*)()> (library.getFunction ("ModuleExit")))
        moduleExit();
}
