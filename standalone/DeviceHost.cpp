/*
 * Builds a device manager that offers only ALSA and opens it with no inputs and the processor's
 * output channels. It then plays the processor through an AudioProcessorPlayer that takes both the
 * audio callback and all enabled MIDI inputs. The destructor undoes that hookup in reverse order.
 */
#include "DeviceHost.h"

void DeviceHost::AlsaDeviceManager::createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    types.add (juce::AudioIODeviceType::createAudioIODeviceType_ALSA());
}

DeviceHost::DeviceHost (juce::AudioProcessor& processor, const juce::XmlElement* savedSetup)
{
    deviceManager.initialise (0, processor.getTotalNumOutputChannels(), savedSetup, true);

    // Only on a first run; a saved setup carries its own choice of MIDI inputs.
    if (savedSetup == nullptr)
        for (const auto& input : juce::MidiInput::getAvailableDevices())
            deviceManager.setMidiInputDeviceEnabled (input.identifier, true);

    player.setProcessor (&processor);
    // An empty identifier means every enabled MIDI input.
    deviceManager.addMidiInputDeviceCallback ({}, &player);
    deviceManager.addAudioCallback (&player);
}

DeviceHost::~DeviceHost()
{
    deviceManager.removeAudioCallback (&player);
    deviceManager.removeMidiInputDeviceCallback ({}, &player);
    player.setProcessor (nullptr);
}

std::unique_ptr<juce::XmlElement> DeviceHost::createSetupXml() const
{
    return deviceManager.createStateXml();
}

juce::String DeviceHost::describe() const
{
    auto* type = deviceManager.getCurrentDeviceTypeObject();
    auto* device = deviceManager.getCurrentAudioDevice();

    return (type != nullptr ? type->getTypeName() : juce::String ("no device type"))
         + " (" + (device != nullptr ? device->getName() : juce::String ("no audio device")) + ")";
}
