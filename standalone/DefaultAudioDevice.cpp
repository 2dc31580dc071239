/*
 * Steers which audio device type the Standalone uses, first through two keys in its settings and
 * later through the live device manager. At start, a remembered type other than JACK or a saved
 * JACK set-up ends the search early; otherwise a probe for a server may replace the saved set-up,
 * which has to happen before the manager reads it. The type stored on quitting feeds that first
 * test next time. While no device is open, the last function retries with the manager's own types.
 */
#include "standalone/DefaultAudioDevice.h"

#include <optional>

namespace halvorn
{
namespace
{
    const juce::String jackTypeName ("JACK");
    constexpr const char* audioSetupKey = "audioSetup";
    constexpr const char* chosenTypeKey = "chosenAudioDeviceType";

    struct JackDevices
    {
        juce::String input, output;
    };

    // JUCE's JACK type connects a client without starting a server, so it lists devices
    // only when a server runs.
    std::optional<JackDevices> runningJackServer()
    {
        std::unique_ptr<juce::AudioIODeviceType> jack (juce::AudioIODeviceType::createAudioIODeviceType_JACK());

        if (jack == nullptr)
            return std::nullopt;

        jack->scanForDevices();
        const auto inputs = jack->getDeviceNames (true);
        const auto outputs = jack->getDeviceNames (false);

        // Outputs alone decide. With no inputs, the index finds nothing in the list and
        // StringArray gives an empty name.
        if (outputs.isEmpty())
            return std::nullopt;

        return JackDevices { inputs[jack->getDefaultDeviceIndex (true)], outputs[jack->getDefaultDeviceIndex (false)] };
    }
}

void preferJackWhenItRuns (juce::PropertySet& settings)
{
    const auto chosen = settings.getValue (chosenTypeKey);

    if (chosen.isNotEmpty() && chosen != jackTypeName)
        return;

    const auto saved = settings.getXmlValue (audioSetupKey);

    if (saved != nullptr && saved->getStringAttribute ("deviceType") == jackTypeName)
        return;

    const auto jack = runningJackServer();

    if (! jack)
        return;

    juce::XmlElement setup ("DEVICESETUP");
    setup.setAttribute ("deviceType", jackTypeName);
    setup.setAttribute ("audioOutputDeviceName", jack->output);
    setup.setAttribute ("audioInputDeviceName", jack->input);
    settings.setValue (audioSetupKey, &setup);
}

void rememberChosenDeviceType (juce::PropertySet& settings, const juce::String& typeAtStart, const juce::String& typeInUse)
{
    // A session that starts and ends on JACK stores nothing, so JACK opened by preference does not
    // become the user's choice.
    if (typeInUse.isNotEmpty() && typeInUse != typeAtStart)
        settings.setValue (chosenTypeKey, typeInUse);
}

bool openADeviceIfOneAppeared (juce::AudioDeviceManager& devices)
{
    if (devices.getCurrentAudioDevice() != nullptr)
        return true;

    for (const auto& typeName : { jackTypeName, devices.getCurrentAudioDeviceType() })
    {
        juce::AudioIODeviceType* type = nullptr;

        for (auto* available : devices.getAvailableDeviceTypes())
            if (available->getTypeName() == typeName)
                type = available;

        if (type == nullptr)
            continue;

        type->scanForDevices();
        const auto outputs = type->getDeviceNames (false);

        if (outputs.isEmpty())
            continue;

        // setCurrentAudioDeviceType does nothing for the type already in use, so that case has to
        // name the devices itself.
        if (devices.getCurrentAudioDeviceType() != typeName)
        {
            // Opens the type's default devices.
            devices.setCurrentAudioDeviceType (typeName, true);
        }
        else
        {
            auto setup = devices.getAudioDeviceSetup();
            // A default index of -1 becomes 0, the first output, which exists because the list is
            // not empty.
            setup.outputDeviceName = outputs[juce::jmax (0, type->getDefaultDeviceIndex (false))];
            setup.inputDeviceName = type->getDeviceNames (true)[juce::jmax (0, type->getDefaultDeviceIndex (true))];
            devices.setAudioDeviceSetup (setup, true);
        }

        if (devices.getCurrentAudioDevice() != nullptr)
            return true;
    }

    return false;
}
}
