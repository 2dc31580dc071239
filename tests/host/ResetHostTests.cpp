#include "HostOptions.h"
#include "RawVst3Host.h"

#include <gtest/gtest.h>

#include <cmath>

// JUCE's VST3 client calls the processor's reset() when a host stops processing
// (setProcessing (false)); hosts do that at every transport stop. Whatever played before,
// silence after the restart is silence from its first sample: no filter memory, delay line
// or fade rings on.
namespace
{
using namespace Steinberg;

constexpr int blockSize = 512;

Vst::ParamID bypassParameterId (Vst::IEditController& controller)
{
    for (int32 i = 0; i < controller.getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};
        controller.getParameterInfo (i, info);

        if ((info.flags & Vst::ParameterInfo::kIsBypass) != 0)
            return info.id;
    }

    return Vst::kNoParamId;
}

void fill (juce::AudioBuffer<float>& buffer, int block, float amplitude)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, amplitude * (float) std::sin ((block * blockSize + i) * 0.31 + c));
}
}

TEST (RawVst3Lifecycle, SilenceAfterAProcessingRestartIsSilentFromItsFirstSample)
{
    RawVst3::HostContext context;
    RawVst3::Module module { hostOptions.vst3Bundle };
    ASSERT_NE (module.getFactory(), nullptr) << hostOptions.vst3Bundle;

    // Played processed, and played with the host's bypass on (whose delay line holds the
    // last input samples).
    for (const auto bypassed : { false, true })
    {
        SCOPED_TRACE (bypassed ? "bypassed" : "processed");
        RawVst3::Instance instance (*module.getFactory(), context);
        ASSERT_TRUE (instance.isComplete());
        instance.start (44100.0, blockSize);

        const auto bypass = bypassParameterId (*instance.controller);
        ASSERT_NE (bypass, Vst::kNoParamId);
        juce::AudioBuffer<float> buffer (2, blockSize);

        for (int block = 0; block < 8; ++block)
        {
            RawVst3::Changes changes;

            if (bypassed)
                changes.set (bypass, 1.0);

            fill (buffer, block, 4.0f);
            ASSERT_TRUE (instance.process (buffer, &changes));
        }

        ASSERT_GT (buffer.getMagnitude (0, blockSize), 0.5f);

        instance.processor->setProcessing (false);
        instance.processor->setProcessing (true);

        buffer.clear();
        ASSERT_TRUE (instance.process (buffer));

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ (buffer.getSample (c, i), 0.0f) << "channel " << c << ", sample " << i;
    }
}
