#include "HostOptions.h"
#include "RawVst3Host.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>

// What a careless host or a damaged project file does to the built VST3 module, through the
// SDK's interfaces alone: each call is refused or served, and none crashes, overflows a
// buffer or lets an exception out of the module.
namespace
{
using namespace Steinberg;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
const char privateDataIdentifier[] = "JUCEPrivateData";

void fillSine (juce::AudioBuffer<float>& buffer, int block)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, 1.5f * (float) std::sin ((block * buffer.getNumSamples() + i) * 0.03 + c));
}

bool isSilent (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (buffer.getSample (c, i) != 0.0f)
                return false;

    return true;
}

std::vector<float> samplesOf (const juce::AudioBuffer<float>& buffer)
{
    std::vector<float> samples;

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        samples.insert (samples.end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + buffer.getNumSamples());

    return samples;
}

tresult setState (RawVst3::Instance& instance, const std::vector<char>& blob)
{
    RawVst3::Stream stream;
    stream.data = blob;
    return instance.component->setState (&stream);
}

struct RawVst3Wrapper : ::testing::Test
{
    RawVst3::HostContext context;
    RawVst3::Module module { hostOptions.vst3Bundle };

    void SetUp() override { ASSERT_NE (module.getFactory(), nullptr) << hostOptions.vst3Bundle; }

    // A saved state whose gain is the normalised `gain`, from an instance that played a block.
    std::vector<char> stateWithGain (double gain)
    {
        RawVst3::Instance instance (*module.getFactory(), context);
        instance.start (sampleRate, blockSize);
        RawVst3::Changes changes;
        changes.set (RawVst3::paramId ("gain"), gain);
        juce::AudioBuffer<float> buffer (2, blockSize);
        fillSine (buffer, 0);
        EXPECT_TRUE (instance.process (buffer, &changes));
        return instance.state();
    }

    // Plays `numBlocks` of the sine through a fresh instance started the SDK's way.
    std::vector<float> reference (int numBlocks)
    {
        RawVst3::Instance instance (*module.getFactory(), context);
        instance.start (sampleRate, blockSize);
        std::vector<float> output;

        for (int block = 0; block < numBlocks; ++block)
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            fillSine (buffer, block);
            EXPECT_TRUE (instance.process (buffer));
            const auto samples = samplesOf (buffer);
            output.insert (output.end(), samples.begin(), samples.end());
        }

        return output;
    }
};

// The size JUCE writes in front of its private-data identifier, with one bit flipped: from
// bit 19 up it points outside any state, and the whole state is refused.
TEST_F (RawVst3Wrapper, ADamagedPrivateDataSizeIsRefusedAndTheSettingsKept)
{
    const auto previous = stateWithGain (0.3);
    const auto saved = stateWithGain (0.8);
    const auto identifierSize = sizeof (privateDataIdentifier) - 1;
    ASSERT_GT (saved.size(), identifierSize + 16);
    ASSERT_EQ (std::memcmp (saved.data() + saved.size() - identifierSize, privateDataIdentifier, identifierSize), 0);
    const auto sizeField = saved.size() - identifierSize - sizeof (std::uint64_t);

    RawVst3::Instance instance (*module.getFactory(), context);
    ASSERT_TRUE (instance.isComplete());
    ASSERT_EQ (setState (instance, previous), kResultOk);
    const auto kept = instance.state();
    ASSERT_EQ (kept, previous);

    for (int bit = 19; bit < 64; ++bit)
    {
        SCOPED_TRACE ("bit " + std::to_string (bit));
        auto damaged = saved;
        damaged[sizeField + (size_t) bit / 8] ^= (char) (1 << (bit % 8));
        EXPECT_EQ (setState (instance, damaged), kResultFalse);
        EXPECT_EQ (instance.state(), kept);
    }

    EXPECT_EQ (setState (instance, saved), kResultOk);
    EXPECT_EQ (instance.state(), saved);
}

// A stream that fails part-way: nothing of what was read is applied, and the host is told.
// One that hands out a few bytes a read, and never fails, still loads.
TEST_F (RawVst3Wrapper, AStateStreamThatFailsPartWayIsRefusedAndTheSettingsKept)
{
    const auto previous = stateWithGain (0.3);
    const auto saved = stateWithGain (0.8);

    struct Case
    {
        size_t failAt, chunk;
        tresult expected;
    };

    const Case cases[] = {
        { 1, SIZE_MAX, kResultFalse },
        { 16, SIZE_MAX, kResultFalse },
        { saved.size() / 2, SIZE_MAX, kResultFalse },
        { saved.size() - 1, 7, kResultFalse },
        { SIZE_MAX, 7, kResultOk },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("failing at " + std::to_string (c.failAt) + ", " + std::to_string (c.chunk) + " bytes a read");
        RawVst3::Instance instance (*module.getFactory(), context);
        ASSERT_EQ (setState (instance, previous), kResultOk);

        RawVst3::FailingStream stream;
        stream.data = saved;
        stream.failAt = c.failAt;
        stream.chunk = c.chunk;
        EXPECT_EQ (instance.component->setState (&stream), c.expected);
        EXPECT_EQ (instance.state(), c.expected == kResultOk ? saved : previous);
    }
}

// Blocks longer than the size the host prepared (or than the wrapper's own size when the host
// prepared none) are refused with silent outputs; the next block that fits plays as usual.
TEST_F (RawVst3Wrapper, ABlockLongerThanPreparedIsRefusedWithSilence)
{
    struct Case
    {
        bool setUp;
        int numSamples;
    };

    for (const auto& c : { Case { true, 2 * blockSize }, Case { true, 64 * blockSize }, Case { false, 4096 } })
    {
        SCOPED_TRACE (juce::String (c.numSamples) + " samples" + (c.setUp ? "" : " with no setup"));
        RawVst3::Instance instance (*module.getFactory(), context);
        ASSERT_TRUE (instance.isComplete());

        if (c.setUp)
            instance.start (sampleRate, blockSize);

        juce::AudioBuffer<float> tooLong (2, c.numSamples);
        fillSine (tooLong, 0);
        EXPECT_EQ (instance.processBuses (tooLong, nullptr, 1), kInvalidArgument);
        EXPECT_TRUE (isSilent (tooLong));

        if (c.setUp)
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            fillSine (buffer, 0);
            EXPECT_TRUE (instance.process (buffer));
            EXPECT_EQ (samplesOf (buffer), reference (1));
        }
    }
}

// The SDK's parameter container reads by index with std::vector::at; the module answers an
// index outside it instead of throwing out of the call.
TEST_F (RawVst3Wrapper, AParameterIndexOutOfRangeIsAnInvalidArgument)
{
    RawVst3::Instance instance (*module.getFactory(), context);
    ASSERT_TRUE (instance.isComplete());
    const auto count = instance.controller->getParameterCount();
    ASSERT_GT (count, 0);

    for (int32 index = 0; index < count; ++index)
    {
        Vst::ParameterInfo info {};
        EXPECT_EQ (instance.controller->getParameterInfo (index, info), kResultOk) << index;
    }

    for (const int32 index : { -1, count, count + 1, INT32_MAX, INT32_MIN })
    {
        Vst::ParameterInfo info {};
        EXPECT_EQ (instance.controller->getParameterInfo (index, info), kInvalidArgument) << index;
    }
}

// A block size no buffer could be allocated for (or none at all) is refused, nothing is
// thrown, and a sensible setup afterwards plays exactly as a fresh instance does.
TEST_F (RawVst3Wrapper, AnAbsurdMaximumBlockSizeIsRefused)
{
    RawVst3::Instance instance (*module.getFactory(), context);
    ASSERT_TRUE (instance.isComplete());

    for (const int32 maxSamples : { -512, 0, 1 << 30, INT32_MAX, INT32_MIN })
    {
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maxSamples, sampleRate };
        EXPECT_NE (instance.processor->setupProcessing (setup), kResultOk) << maxSamples;
    }

    instance.start (sampleRate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    fillSine (buffer, 0);
    ASSERT_TRUE (instance.process (buffer));
    EXPECT_EQ (samplesOf (buffer), reference (1));
}

// Carla 2.5's own VST3 host passes its channel counts (2) as the number of buses, with one bus
// behind each pointer, and never activates a bus. The plug-in plays all the same, exactly as
// for a host that keeps to the SDK.
TEST_F (RawVst3Wrapper, AHostThatMiscountsBusesAndNeverActivatesThemHearsThePlugIn)
{
    constexpr int numBlocks = 4;
    RawVst3::Instance instance (*module.getFactory(), context);
    ASSERT_TRUE (instance.isComplete());
    instance.start (sampleRate, blockSize, false);
    std::vector<float> output;

    for (int block = 0; block < numBlocks; ++block)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        fillSine (buffer, block);
        ASSERT_EQ (instance.processBuses (buffer, nullptr, 2), kResultOk);
        const auto samples = samplesOf (buffer);
        output.insert (output.end(), samples.begin(), samples.end());
    }

    const auto expected = reference (numBlocks);
    ASSERT_TRUE (std::any_of (expected.begin(), expected.end(), [] (float s) { return s != 0.0f; }));
    EXPECT_EQ (output, expected);
}
}
