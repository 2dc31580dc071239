/*
 * Carries the bundle paths and LV2 URI from main to the tests.
 */
#pragma once

#include <juce_core/juce_core.h>

struct HostOptions
{
    juce::String vst3Bundle;
    juce::String lv2Bundle;
    juce::String lv2Uri;
    juce::String referenceFile;
};

extern HostOptions hostOptions;
