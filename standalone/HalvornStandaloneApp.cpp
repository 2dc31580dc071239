#include "standalone/DefaultAudioDevice.h"
#include "standalone/FixedWindowSize.h"
#include "standalone/NoDeviceNotice.h"
#include "standalone/QuietJack.h"
#include "standalone/WindowPlacement.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace halvorn;

namespace
{
// JUCE's Standalone window, with its fixed size kept in the window manager's hints, wholly
// on screen, and a notice across its top while no audio device is open.
class HalvornStandaloneWindow : public juce::StandaloneFilterWindow,
                                private juce::ComponentPeer::ScaleFactorListener,
                                private juce::AsyncUpdater
{
public:
    HalvornStandaloneWindow (const juce::String& title, juce::Colour background, juce::PropertySet* settings)
        : juce::StandaloneFilterWindow (title, background, settings, false),
          noDevice (getDeviceManager(), [this] { pluginHolder->showAudioSettingsDialog(); })
    {
        placeAgain();
        showNoticeInContent();
    }

    ~HalvornStandaloneWindow() override
    {
        cancelPendingUpdate();

        if (juce::ComponentPeer::isValidPeer (watchedPeer))
            watchedPeer->removeScaleFactorListener (this);
    }

    void visibilityChanged() override
    {
        juce::StandaloneFilterWindow::visibilityChanged();
        fixedSize.watch (*this);
        watchScaleOfPeer();
    }

    void resized() override
    {
        juce::StandaloneFilterWindow::resized();
        showNoticeInContent();
        placeAgainWhileSettling();
    }

    void moved() override
    {
        juce::StandaloneFilterWindow::moved();
        placeAgainWhileSettling();
    }

    // The displays have changed (a screen, its work area or its scale).
    void parentSizeChanged() override
    {
        juce::StandaloneFilterWindow::parentSizeChanged();
        startPlacing();
    }

private:
    // The desktop's scale can arrive after the window is made (JUCE reads X's settings as
    // their messages come): the window is placed again once it is on the desktop, and
    // whenever its scale or the displays change. JUCE then moves and resizes the window over
    // several messages, each of which may undo a placement made before it (the size at the
    // new scale, the position of the old one). So until the window has kept its bounds for
    // settlingTime, every move or resize places it again, after the message that made it.
    static constexpr juce::uint32 settlingTime = 2000; // ms

    void startPlacing()
    {
        settlingUntil = juce::Time::getMillisecondCounter() + settlingTime;
        triggerAsyncUpdate();
    }

    void placeAgainWhileSettling()
    {
        if ((juce::int32) (settlingUntil - juce::Time::getMillisecondCounter()) > 0)
            startPlacing();
    }

    void watchScaleOfPeer()
    {
        auto* peer = getPeer();

        if (peer == watchedPeer)
            return;

        if (juce::ComponentPeer::isValidPeer (watchedPeer))
            watchedPeer->removeScaleFactorListener (this);

        watchedPeer = peer;

        if (peer != nullptr)
        {
            peer->addScaleFactorListener (this);
            placeAgain();
            startPlacing();
        }
    }

    void nativeScaleFactorChanged (double) override { startPlacing(); }

    void handleAsyncUpdate() override { placeAgain(); }

    void placeAgain()
    {
        placeFullyOnScreen (*this, getAudioProcessor() != nullptr ? getAudioProcessor()->getActiveEditor() : nullptr);
    }

    // Over the top of the content (JUCE's own "input is muted" bar, where it shows): JUCE
    // makes the content anew when the plug-in is reset, so this runs on every layout.
    void showNoticeInContent()
    {
        auto* content = getContentComponent();

        if (content == nullptr)
            return;

        if (noDevice.getParentComponent() != content)
            content->addChildComponent (noDevice);

        noDevice.setBounds (0, 0, content->getWidth(), NoDeviceNotice::height);
        noDevice.toFront (false);
    }

    FixedWindowSize fixedSize;
    NoDeviceNotice noDevice;
    juce::ComponentPeer* watchedPeer = nullptr;
    juce::uint32 settlingUntil = 0;
};

// Closing a device on a JACK server that answers slowly (a loaded machine) can hold the
// app for long after its window has gone. Once the settings are saved, quitting gets
// this long; then the process ends anyway.
constexpr auto longestQuit = std::chrono::seconds (10);

class HalvornStandaloneApp : public juce::JUCEApplication
{
public:
    HalvornStandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
#if JUCE_LINUX || JUCE_BSD
        options.folderName = "~/.config";
#endif
        properties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        silenceJackMessages();

        auto* settings = properties.getUserSettings();
        preferJackWhenItRuns (*settings);

        window = std::make_unique<HalvornStandaloneWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            settings);
        deviceTypeAtStart = window->getDeviceManager().getCurrentAudioDeviceType();
        window->setVisible (true);
    }

    void shutdown() override
    {
        if (window != nullptr)
        {
            auto& settings = *properties.getUserSettings();
            rememberChosenDeviceType (settings, deviceTypeAtStart, window->getDeviceManager().getCurrentAudioDeviceType());
            settings.setValue ("windowX", window->getX());
            settings.setValue ("windowY", window->getY());
            window->pluginHolder->savePluginState();
            properties.saveIfNeeded();
        }

        std::thread ([] {
            std::this_thread::sleep_for (longestQuit);
            std::_Exit (0);
        }).detach();

        window = nullptr;
        properties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (window != nullptr)
            window->pluginHolder->savePluginState();

        // An open dialog (the audio settings) closes first; quitting is asked again once it has.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, [] {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
            return;
        }

        quit();
    }

private:
    juce::ApplicationProperties properties;
    std::unique_ptr<HalvornStandaloneWindow> window;
    juce::String deviceTypeAtStart;
};
}

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new HalvornStandaloneApp();
}
