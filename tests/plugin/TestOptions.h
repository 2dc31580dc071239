/*
 * Carries what main reads from the command line to tests.
 */
#pragma once

#include <juce_core/juce_core.h>

struct TestOptions
{
    juce::String referenceFile;
};

extern TestOptions testOptions;
