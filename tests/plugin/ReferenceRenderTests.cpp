#include "TestOptions.h"
#include "plugin/HalvornAudioProcessor.h"

#include "../common/RenderThroughProcessor.h"

#include <gtest/gtest.h>

using namespace halvorn;

// Renders the shared reference signal through the linked processor and stores it for the
// host test, which renders the same through the built bundles and compares.
TEST (ReferenceRender, WritesTheLinkedProcessorsOutput)
{
    using namespace ReferenceRender;
    ASSERT_TRUE (testOptions.referenceFile.isNotEmpty()) << "pass --reference FILE";

    HalvornAudioProcessor processor;
    for (const auto& setting : settings)
        processor.parameters.getParameter (setting.id)->setValueNotifyingHost (setting.normalised);

    const auto output = renderThrough (processor);

    const juce::File file (testOptions.referenceFile);
    ASSERT_TRUE (file.replaceWithData (output.data(), output.size() * sizeof (float)));

    float peak = 0.0f;
    for (auto s : output)
        peak = std::max (peak, std::abs (s));
    EXPECT_GT (peak, 0.5f);
    EXPECT_LE (peak, 0.99999f * std::pow (10.0f, -3.0f / 20.0f));
}
