#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace halvorn
{
// A bar across the top of the Standalone window, shown while no audio device is open: it
// says so and what to do, with a button for the audio settings. Meanwhile it looks for a
// device every two seconds (a JACK server first, then the device type in use), so the
// app plays as soon as one appears; it hides once a device is open.
class NoDeviceNotice : public juce::Component,
                       private juce::ChangeListener,
                       private juce::Timer
{
public:
    NoDeviceNotice (juce::AudioDeviceManager&, std::function<void()> openSettings);
    ~NoDeviceNotice() override;

    static constexpr int height = 30;
    static const char* const message;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;
    void update();

    juce::AudioDeviceManager& devices;
    juce::Label text;
    juce::TextButton settingsButton { "Settings..." };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NoDeviceNotice)
};
}
