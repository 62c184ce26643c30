#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

// Plays the processor through JUCE's ALSA audio and MIDI devices: the road
// taken when no JACK server runs.
class DeviceHost
{
public:
    // The device setup saved last time, or null on the first run, when every
    // MIDI input there is gets enabled.
    DeviceHost (juce::AudioProcessor& processor, const juce::XmlElement* savedSetup);
    ~DeviceHost();

    std::unique_ptr<juce::XmlElement> createSetupXml() const;

    // The device type and the device in use, for the user who wonders where
    // the sound goes.
    juce::String describe() const;

    // JACK is JackHost's; JUCE's JACK device, which has no MIDI, is not offered.
    struct AlsaDeviceManager : juce::AudioDeviceManager
    {
        void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override;
    };

    AlsaDeviceManager deviceManager;

private:
    juce::AudioProcessorPlayer player;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceHost)
};
