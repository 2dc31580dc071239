/*
 * Stores the argument that follows --reference before the tests run; as the last argument, with
 * nothing after it, the flag is ignored.
 */
#include "TestOptions.h"

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

TestOptions testOptions;

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);

    for (int i = 1; i + 1 < argc; ++i)
        if (juce::String (argv[i]) == "--reference")
            testOptions.referenceFile = argv[i + 1];

    return RUN_ALL_TESTS();
}
