// halvorn-host: loads the built bundles through JUCE's hosting classes.
//   halvorn-host --describe VST3_BUNDLE   prints the plug-in's identity and parameters
//   halvorn-host --test --vst3 B --lv2 B --lv2-uri U --reference F
//                                         runs the host-side tests
#include "HostOptions.h"
#include "PluginHost.h"

#include <gtest/gtest.h>

#include <iostream>

HostOptions hostOptions;

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);

    juce::String describe;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        const auto next = [&] { return i + 1 < argc ? juce::String (argv[++i]) : juce::String(); };

        if (arg == "--describe")
            describe = next();
        else if (arg == "--vst3")
            hostOptions.vst3Bundle = next();
        else if (arg == "--lv2")
            hostOptions.lv2Bundle = next();
        else if (arg == "--lv2-uri")
            hostOptions.lv2Uri = next();
        else if (arg == "--reference")
            hostOptions.referenceFile = next();
    }

    if (describe.isNotEmpty())
    {
        juce::VST3PluginFormat vst3;
        const auto plugin = loadPlugin (vst3, juce::File (describe).getFullPathName());

        if (plugin.instance == nullptr)
        {
            std::cerr << "halvorn-host: " << plugin.error << "\n";
            return 1;
        }

        std::cout << describePlugin (plugin) << std::endl;
        return 0;
    }

    return RUN_ALL_TESTS();
}
