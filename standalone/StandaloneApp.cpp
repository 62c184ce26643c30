/*
 * Runs the instrument as an application: restores the processor's saved state, plays it through
 * JackHost if a server answers or else through DeviceHost, and shows a StandaloneWindow over it.
 * Shutdown saves the state and the active host's setup, then tears down in an order that lets each
 * part outlive whatever refers to it. Under JACK the host reports a lost or regained server, which
 * becomes a log line and a status in the title.
 */
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>

#include "DeviceHost.h"
#include "JackHost.h"
#include "StandaloneWindow.h"

// The Standalone: JACK when a server is running, otherwise JUCE's ALSA
// devices. The processor's state and the audio and MIDI setup live in
// ~/.config/Murmex2.settings between runs.
class StandaloneApp : public juce::JUCEApplication
{
public:
    StandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.folderName = "~/.config";
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override    { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override          { return true; }

    void initialise (const juce::String&) override
    {
        auto& settings = *appProperties.getUserSettings();

        processor = juce::createPluginFilterOfType (juce::AudioProcessor::wrapperType_Standalone);

        juce::MemoryBlock state;

        // A missing or undecodable value leaves the processor's defaults; the isEmpty check keeps
        // an empty block from reaching setStateInformation. The state goes in before either host
        // begins playing.
        if (state.fromBase64Encoding (settings.getValue (stateKey)) && ! state.isEmpty())
            processor->setStateInformation (state.getData(), (int) state.getSize());

        jack = JackHost::open (*processor, getApplicationName());

        if (jack != nullptr)
        {
            jack->restoreConnections (settings.getXmlValue (jackKey).get());
            juce::Logger::writeToLog (getApplicationName() + ": playing through JACK as " + jack->getClientName());
        }
        else
        {
            devices = std::make_unique<DeviceHost> (*processor, settings.getXmlValue (devicesKey).get());
            juce::Logger::writeToLog (getApplicationName() + ": no JACK server running; playing through " + devices->describe());
        }

        // A null device manager tells the window to offer no settings button.
        window = std::make_unique<StandaloneWindow> (*processor, devices != nullptr ? &devices->deviceManager : nullptr);

        // showJackServerChange uses window, so the callback is set only once the window exists.
        if (jack != nullptr)
            jack->onServerChange = [this] { showJackServerChange(); };
    }

    void shutdown() override
    {
        auto& settings = *appProperties.getUserSettings();

        juce::MemoryBlock state;
        processor->getStateInformation (state);
        settings.setValue (stateKey, state.toBase64Encoding());

        // Only the active host's key is written, so the other host's saved setup waits for a run
        // that uses it. A null from createConnectionsXml writes nothing and keeps the connections
        // saved last time.
        if (auto xml = jack != nullptr ? jack->createConnectionsXml() : devices->createSetupXml())
            settings.setValue (jack != nullptr ? jackKey : devicesKey, xml.get());

        // The window goes first because its destructor tells the processor its editor is going;
        // the hosts go before the processor because they stop calling it and release its
        // resources.
        window = nullptr;
        jack = nullptr;
        devices = nullptr;
        processor = nullptr;

        appProperties.saveIfNeeded();
    }

    // The window's close button and Ctrl+Q both arrive here.
    void systemRequestedQuit() override
    {
        // Open dialogs and menus go first; then quitting is asked for again.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
            juce::Timer::callAfterDelay (100, [] { if (auto* app = getInstance()) app->systemRequestedQuit(); });
        else
            quit();
    }

private:
    void showJackServerChange()
    {
        if (jack->isPlaying())
        {
            juce::Logger::writeToLog (getApplicationName() + ": playing through JACK again as " + jack->getClientName());
            window->setStatus ({});
        }
        else
        {
            juce::Logger::writeToLog (getApplicationName() + ": the JACK server has gone away; waiting for one to start");
            window->setStatus ("JACK has gone away, waiting for a server");
        }
    }

    // The first two are the keys JUCE's own Standalone used, so a setup saved
    // by an earlier version is kept.
    static constexpr const char* stateKey = "filterState";
    static constexpr const char* devicesKey = "audioSetup";
    static constexpr const char* jackKey = "jackConnections";

    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::AudioProcessor> processor;
    std::unique_ptr<JackHost> jack;
    std::unique_ptr<DeviceHost> devices;
    std::unique_ptr<StandaloneWindow> window;
};

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new StandaloneApp();
}
