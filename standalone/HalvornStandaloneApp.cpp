#include "standalone/DefaultAudioDevice.h"
#include "standalone/FixedWindowSize.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

using namespace halvorn;

namespace
{
// JUCE's Standalone window, with its fixed size kept in the window manager's hints.
class HalvornStandaloneWindow : public juce::StandaloneFilterWindow
{
public:
    using juce::StandaloneFilterWindow::StandaloneFilterWindow;

    void visibilityChanged() override
    {
        juce::StandaloneFilterWindow::visibilityChanged();
        fixedSize.watch (*this);
    }

private:
    FixedWindowSize fixedSize;
};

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
        auto* settings = properties.getUserSettings();
        preferJackWhenItRuns (*settings);

        window = std::make_unique<HalvornStandaloneWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            settings,
            false);
        deviceTypeAtStart = window->getDeviceManager().getCurrentAudioDeviceType();
        window->setVisible (true);
    }

    void shutdown() override
    {
        if (window != nullptr)
            rememberChosenDeviceType (*properties.getUserSettings(), deviceTypeAtStart, window->getDeviceManager().getCurrentAudioDeviceType());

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
