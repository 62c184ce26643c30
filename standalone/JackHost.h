#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <jack/jack.h>

// Plays the processor as a JACK client of its own: a MIDI input port whose
// events reach processBlock at their frames within the period, and one audio
// output port per output channel. JUCE's JACK device has no MIDI, hence this.
class JackHost
{
public:
    // Null when no JACK server is running; none is started for us.
    static std::unique_ptr<JackHost> open (juce::AudioProcessor& processor, const juce::String& clientName);

    ~JackHost();

    // The name JACK gave the client: the application's, or a numbered one
    // when another instance already has that.
    juce::String getClientName() const;

    // Connects the ports as they were at the end of the last run, or, the first
    // time, the outputs to the first playback ports and every hardware MIDI
    // source to the input.
    void restoreConnections (const juce::XmlElement* saved);
    // Null once the server has gone away: the last run's connections then stand.
    std::unique_ptr<juce::XmlElement> createConnectionsXml() const;

private:
    // The instrument plays at most in stereo.
    static constexpr int maxOutputs = 2;

    JackHost (juce::AudioProcessor&, jack_client_t*);

    bool registerPorts();
    void prepare (jack_nframes_t blockSize);
    std::array<jack_port_t*, 1 + maxOutputs> allPorts() const;
    void connect (jack_port_t* port, const char* otherPort);
    void connectToPhysicalPorts();
    int process (jack_nframes_t numFrames);

    static int processCallback (jack_nframes_t, void*);
    static int bufferSizeCallback (jack_nframes_t, void*);
    static void shutdownCallback (void*);

    juce::AudioProcessor& processor;
    jack_client_t* client;
    jack_port_t* midiPort = nullptr;
    std::array<jack_port_t*, maxOutputs> outputPorts {};
    int numOutputs = 0;

    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    size_t midiCapacity = 0;
    std::atomic<bool> serverGone { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JackHost)
};
