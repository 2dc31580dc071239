/*
 * Ties a bar's visibility to whether the device manager has a device open. Change messages from
 * the manager and ticks of a timer both end in update, which shows or hides the bar and runs the
 * timer only while a device is missing; each tick first tries to open one.
 */
#include "standalone/NoDeviceNotice.h"

#include "standalone/DefaultAudioDevice.h"

namespace halvorn
{
const char* const NoDeviceNotice::message = "No audio device could be opened: start JACK (or PipeWire's JACK) or check ALSA, then open Settings.";

NoDeviceNotice::NoDeviceNotice (juce::AudioDeviceManager& devicesToWatch, std::function<void()> openSettings)
    : devices (devicesToWatch)
{
    setComponentID ("noDeviceNotice");
    setOpaque (true);
    text.setText (message, juce::dontSendNotification);
    text.setColour (juce::Label::textColourId, juce::Colours::black);
    text.setMinimumHorizontalScale (0.8f);
    addAndMakeVisible (text);
    settingsButton.onClick = std::move (openSettings);
    addAndMakeVisible (settingsButton);

    setTitle ("No audio device");
    setDescription (message);

    devices.addChangeListener (this);
    // No change message may come for a device that had already failed to open, so the state is
    // read once here.
    update();
}

NoDeviceNotice::~NoDeviceNotice()
{
    devices.removeChangeListener (this);
}

void NoDeviceNotice::paint (juce::Graphics& g)
{
    auto area = getLocalBounds();
    g.setColour (juce::Colour (0xffe8a33d));
    g.fillRect (area.removeFromBottom (1));
    g.setColour (juce::Colour (0xfff8d9a0));
    g.fillRect (area);
}

void NoDeviceNotice::resized()
{
    auto area = getLocalBounds().reduced (5);
    settingsButton.setBounds (area.removeFromRight (80));
    text.setBounds (area);
}

void NoDeviceNotice::changeListenerCallback (juce::ChangeBroadcaster*)
{
    update();
}

void NoDeviceNotice::timerCallback()
{
    openADeviceIfOneAppeared (devices);
    update();
}

void NoDeviceNotice::update()
{
    const auto missing = devices.getCurrentAudioDevice() == nullptr;

    if (missing != isVisible())
    {
        setVisible (missing);

        if (missing)
            toFront (false);
    }

    // Restarting a running timer would begin its two seconds anew, so frequent change messages
    // could put off the search.
    if (missing && ! isTimerRunning())
        startTimer (2000);
    else if (! missing)
        stopTimer();
}
}
