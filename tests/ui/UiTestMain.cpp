#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    const auto result = RUN_ALL_TESTS();

    // The editor installs the shared BaseLook as the default look-and-feel and keeps it
    // (as in a host); hand the framework its own back before it shuts down.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return result;
}
