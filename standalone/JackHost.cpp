#include "JackHost.h"

#include <jack/midiport.h>

#include <cstdio>

namespace
{
    void ignoreMessage (const char*) {}
    void printMessage (const char* message) { std::fprintf (stderr, "%s\n", message); }

    // libjack reports on stderr every failed attempt to reach a server and
    // every failed request to one that has gone. Not finding a server is the
    // normal way to the ALSA devices and, after a loss, the normal state until
    // one comes back; the application says so itself.
    struct QuietJack
    {
        QuietJack()  { jack_set_error_function (ignoreMessage); jack_set_info_function (ignoreMessage); }
        ~QuietJack() { jack_set_error_function (printMessage);  jack_set_info_function (printMessage); }
    };

    const char* const midiPortName = "midi_in";

    // How often a lost server is looked for, and changed connections read.
    constexpr int pollIntervalMs = 500;
}

std::unique_ptr<JackHost> JackHost::open (juce::AudioProcessor& processor, const juce::String& clientName)
{
    std::unique_ptr<JackHost> host (new JackHost (processor, clientName));

    if (! host->openClient())
        return {};

    host->startTimer (pollIntervalMs);
    return host;
}

JackHost::JackHost (juce::AudioProcessor& p, const juce::String& clientName)
    : processor (p), name (clientName)
{
}

JackHost::~JackHost()
{
    if (client != nullptr)
        closeClient();
}

juce::String JackHost::getClientName() const
{
    return name;
}

bool JackHost::openClient()
{
    {
        const QuietJack quiet;
        client = jack_client_open (name.toRawUTF8(), JackNoStartServer, nullptr);
    }

    if (client == nullptr)
        return false;

    serverGone = false;
    connectionsChanged = false;

    if (registerPorts())
    {
        midi.ensureSize (midiCapacity);
        prepare (jack_get_sample_rate (client), jack_get_buffer_size (client));

        jack_set_process_callback (client, processCallback, this);
        jack_set_buffer_size_callback (client, bufferSizeCallback, this);
        jack_set_sample_rate_callback (client, sampleRateCallback, this);
        jack_set_port_connect_callback (client, portConnectCallback, this);
        jack_on_shutdown (client, shutdownCallback, this);

        if (jack_activate (client) == 0)
        {
            // Asked for again under this name when the server comes back.
            name = juce::String::fromUTF8 (jack_get_client_name (client));
            return true;
        }
    }

    closeClient();
    return false;
}

void JackHost::closeClient()
{
    if (serverGone)
    {
        const QuietJack quiet;
        jack_client_close (client);
    }
    else
    {
        jack_deactivate (client);
        jack_client_close (client);
    }

    // No process callback runs any more, so the processor is ours alone.
    client = nullptr;
    midiPort = nullptr;
    outputPorts = {};
    processor.releaseResources();
    preparedRate = preparedBlockSize = 0;

    // Note-offs sent while no server ran never arrive.
    releaseHeldNotes = true;
}

bool JackHost::registerPorts()
{
    midiPort = jack_port_register (client, midiPortName, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);

    numOutputs = juce::jlimit (0, maxOutputs, processor.getTotalNumOutputChannels());

    for (int c = 0; c < numOutputs; ++c)
    {
        const auto portName = "out_" + juce::String (c + 1);
        outputPorts[(size_t) c] = jack_port_register (client, portName.toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);

        if (outputPorts[(size_t) c] == nullptr)
            return false;
    }

    // JACK's MIDI buffer costs each event more bytes than a MidiBuffer does, so
    // a MidiBuffer of the same size holds any period's events without growing.
    midiCapacity = juce::jmax ((size_t) 4096, jack_port_type_get_buffer_size (client, JACK_DEFAULT_MIDI_TYPE));

    return midiPort != nullptr && numOutputs > 0;
}

void JackHost::prepare (jack_nframes_t sampleRate, jack_nframes_t blockSize)
{
    if (sampleRate == preparedRate && blockSize == preparedBlockSize)
        return;

    // The process callback never waits for this: it plays silence while the
    // processor is being prepared. So this waits at most for one period.
    for (auto expected = idle; ! owner.compare_exchange_weak (expected, preparing); expected = idle)
        juce::Thread::sleep (1);

    processor.setRateAndBufferSizeDetails ((double) sampleRate, (int) blockSize);
    processor.prepareToPlay ((double) sampleRate, (int) blockSize);
    preparedRate = sampleRate;
    preparedBlockSize = blockSize;

    owner = idle;
}

int JackHost::process (jack_nframes_t numFrames)
{
    std::array<float*, maxOutputs> channels {};

    for (int c = 0; c < numOutputs; ++c)
        channels[(size_t) c] = static_cast<float*> (jack_port_get_buffer (outputPorts[(size_t) c], numFrames));

    buffer.setDataToReferTo (channels.data(), numOutputs, (int) numFrames);

    auto expected = idle;

    if (! owner.compare_exchange_strong (expected, rendering))
    {
        // This period's events are lost, and a note-off among them would
        // leave its note sounding.
        if (jack_midi_get_event_count (jack_port_get_buffer (midiPort, numFrames)) > 0)
            releaseHeldNotes = true;

        buffer.clear();
        return 0;
    }

    midi.clear();

    if (releaseHeldNotes.exchange (false))
        for (int channel = 1; channel <= 16; ++channel)
            midi.addEvent (juce::MidiMessage::allNotesOff (channel), 0);

    auto* events = jack_port_get_buffer (midiPort, numFrames);
    const auto numEvents = jack_midi_get_event_count (events);

    for (uint32_t i = 0; i < numEvents; ++i)
    {
        jack_midi_event_t event;

        if (jack_midi_event_get (&event, events, i) != 0 || event.time >= numFrames)
            continue;

        // A MidiBuffer keeps a position and a length before each event. One
        // that would not fit the reserved space is dropped, never allocated for.
        if ((size_t) midi.data.size() + event.size + sizeof (int32_t) + sizeof (uint16_t) > midiCapacity)
            break;

        midi.addEvent (event.buffer, (int) event.size, (int) event.time);
    }

    processor.processBlock (buffer, midi);

    owner = idle;
    return 0;
}

int JackHost::processCallback (jack_nframes_t numFrames, void* host)
{
    return static_cast<JackHost*> (host)->process (numFrames);
}

int JackHost::bufferSizeCallback (jack_nframes_t blockSize, void* host)
{
    auto& self = *static_cast<JackHost*> (host);
    self.prepare (jack_get_sample_rate (self.client), blockSize);
    return 0;
}

int JackHost::sampleRateCallback (jack_nframes_t sampleRate, void* host)
{
    auto& self = *static_cast<JackHost*> (host);
    self.prepare (sampleRate, jack_get_buffer_size (self.client));
    return 0;
}

void JackHost::portConnectCallback (jack_port_id_t, jack_port_id_t, int, void* host)
{
    static_cast<JackHost*> (host)->connectionsChanged = true;
}

void JackHost::shutdownCallback (void* host)
{
    static_cast<JackHost*> (host)->serverGone = true;
}

void JackHost::timerCallback()
{
    if (client == nullptr)
    {
        if (openClient())
        {
            restoreConnections (lastConnections.get());

            if (onServerChange != nullptr)
                onServerChange();
        }
    }
    else if (serverGone)
    {
        closeClient();

        if (onServerChange != nullptr)
            onServerChange();
    }
    else if (connectionsChanged.exchange (false))
    {
        // Read on a later tick, not in the callback: a departing server sends
        // its disconnections after its shutdown notice, so they are not taken
        // for the user's own.
        lastConnections = readConnections();
    }
}

//==============================================================================
std::array<jack_port_t*, 1 + JackHost::maxOutputs> JackHost::allPorts() const
{
    return { midiPort, outputPorts[0], outputPorts[1] };
}

void JackHost::connect (jack_port_t* port, const char* otherPort)
{
    // A port saved last time may not exist now; JACK refuses that and says so.
    if ((jack_port_flags (port) & JackPortIsOutput) != 0)
        jack_connect (client, jack_port_name (port), otherPort);
    else
        jack_connect (client, otherPort, jack_port_name (port));
}

void JackHost::connectToPhysicalPorts()
{
    if (auto** playback = jack_get_ports (client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput))
    {
        for (int c = 0; c < numOutputs && playback[c] != nullptr; ++c)
            connect (outputPorts[(size_t) c], playback[c]);

        jack_free (playback);
    }

    if (auto** sources = jack_get_ports (client, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsPhysical | JackPortIsOutput))
    {
        for (auto** source = sources; *source != nullptr; ++source)
            connect (midiPort, *source);

        jack_free (sources);
    }
}

void JackHost::restoreConnections (const juce::XmlElement* saved)
{
    if (saved == nullptr)
    {
        connectToPhysicalPorts();
    }
    else
    {
        for (auto* portXml : saved->getChildWithTagNameIterator ("PORT"))
        {
            const auto portName = portXml->getStringAttribute ("name");

            for (auto* port : allPorts())
                if (port != nullptr && portName == jack_port_short_name (port))
                    for (auto* connection : portXml->getChildWithTagNameIterator ("CONNECTION"))
                        connect (port, connection->getStringAttribute ("port").toRawUTF8());
        }
    }

    // Until the connections made here are read back, the ones asked for stand
    // for them should the server go away first.
    if (saved != lastConnections.get())
        lastConnections = saved != nullptr ? std::make_unique<juce::XmlElement> (*saved) : nullptr;
}

std::unique_ptr<juce::XmlElement> JackHost::createConnectionsXml() const
{
    if (client != nullptr && ! serverGone)
        return readConnections();

    return lastConnections != nullptr ? std::make_unique<juce::XmlElement> (*lastConnections) : nullptr;
}

std::unique_ptr<juce::XmlElement> JackHost::readConnections() const
{
    auto xml = std::make_unique<juce::XmlElement> ("JACK");

    for (auto* port : allPorts())
    {
        if (port == nullptr)
            continue;

        auto* portXml = xml->createNewChildElement ("PORT");
        portXml->setAttribute ("name", jack_port_short_name (port));

        if (auto** connections = jack_port_get_all_connections (client, port))
        {
            for (auto** other = connections; *other != nullptr; ++other)
                portXml->createNewChildElement ("CONNECTION")->setAttribute ("port", juce::String::fromUTF8 (*other));

            jack_free (connections);
        }
    }

    return xml;
}
