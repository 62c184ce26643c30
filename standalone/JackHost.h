#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <jack/jack.h>

// Plays the processor as a JACK client of its own: a MIDI input port whose
// events reach processBlock at their frames within the period, and one audio
// output port per output channel. JUCE's JACK device has no MIDI, hence this.
// When the server goes away it keeps looking for one and joins it again.
class JackHost : private juce::Timer
{
public:
    // Null when no JACK server is running; none is started for us.
    static std::unique_ptr<JackHost> open (juce::AudioProcessor& processor, const juce::String& clientName);

    ~JackHost() override;

    // The name JACK gave the client: the application's, or a numbered one
    // when another instance already has that.
    juce::String getClientName() const;

    // False from the moment the server is found gone until a server is joined again.
    bool isPlaying() const noexcept { return client != nullptr; }

    // Called on the message thread when the server has gone away and when a
    // server has been joined again.
    std::function<void()> onServerChange;

    // Connects the ports as saved (at the end of the last run, or before the
    // server went away), or, the first time, the outputs to the first playback
    // ports and every hardware MIDI source to the input.
    void restoreConnections (const juce::XmlElement* saved);
    // While no server runs, the connections as they were before it went away.
    std::unique_ptr<juce::XmlElement> createConnectionsXml() const;

private:
    // The instrument plays at most in stereo.
    static constexpr int maxOutputs = 2;

    // Who has the processor: nobody, the process callback, or a thread preparing it.
    enum ProcessorOwner { idle, rendering, preparing };

    JackHost (juce::AudioProcessor&, const juce::String& clientName);

    bool openClient();
    void closeClient();
    bool registerPorts();
    void prepare (jack_nframes_t sampleRate, jack_nframes_t blockSize);
    std::array<jack_port_t*, 1 + maxOutputs> allPorts() const;
    void connect (jack_port_t* port, const char* otherPort);
    void connectToPhysicalPorts();
    std::unique_ptr<juce::XmlElement> readConnections() const;
    int process (jack_nframes_t numFrames);
    void timerCallback() override;

    static int processCallback (jack_nframes_t, void*);
    static int bufferSizeCallback (jack_nframes_t, void*);
    static int sampleRateCallback (jack_nframes_t, void*);
    static void portConnectCallback (jack_port_id_t, jack_port_id_t, int, void*);
    static void shutdownCallback (void*);

    juce::AudioProcessor& processor;
    jack_client_t* client = nullptr;
    juce::String name;
    jack_port_t* midiPort = nullptr;
    std::array<jack_port_t*, maxOutputs> outputPorts {};
    int numOutputs = 0;

    std::atomic<ProcessorOwner> owner { idle };
    // Written only by the thread that owns the processor.
    jack_nframes_t preparedRate = 0, preparedBlockSize = 0;

    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    size_t midiCapacity = 0;
    std::atomic<bool> releaseHeldNotes { false };

    std::atomic<bool> serverGone { false };
    std::atomic<bool> connectionsChanged { false };
    std::unique_ptr<juce::XmlElement> lastConnections;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JackHost)
};
