#include "JackHost.h"

#include <jack/midiport.h>

#include <cstdio>

namespace
{
    void ignoreMessage (const char*) {}
    void printMessage (const char* message) { std::fprintf (stderr, "%s\n", message); }

    const char* const midiPortName = "midi_in";
}

std::unique_ptr<JackHost> JackHost::open (juce::AudioProcessor& processor, const juce::String& clientName)
{
    // Without a server libjack reports its failed attempts on stderr; not
    // finding one is the normal way to the ALSA devices, so it stays quiet.
    jack_set_error_function (ignoreMessage);
    jack_set_info_function (ignoreMessage);
    auto* client = jack_client_open (clientName.toRawUTF8(), JackNoStartServer, nullptr);
    jack_set_error_function (printMessage);
    jack_set_info_function (printMessage);

    if (client == nullptr)
        return {};

    std::unique_ptr<JackHost> host (new JackHost (processor, client));

    if (! host->registerPorts())
        return {};

    host->prepare (jack_get_buffer_size (client));

    jack_set_process_callback (client, processCallback, host.get());
    jack_set_buffer_size_callback (client, bufferSizeCallback, host.get());
    jack_on_shutdown (client, shutdownCallback, host.get());

    if (jack_activate (client) != 0)
        return {};

    return host;
}

JackHost::JackHost (juce::AudioProcessor& p, jack_client_t* c)
    : processor (p), client (c)
{
}

JackHost::~JackHost()
{
    if (! serverGone)
        jack_deactivate (client);

    processor.releaseResources();
    jack_client_close (client);
}

juce::String JackHost::getClientName() const
{
    return juce::String::fromUTF8 (jack_get_client_name (client));
}

bool JackHost::registerPorts()
{
    midiPort = jack_port_register (client, midiPortName, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);

    numOutputs = juce::jlimit (0, maxOutputs, processor.getTotalNumOutputChannels());

    for (int c = 0; c < numOutputs; ++c)
    {
        const auto name = "out_" + juce::String (c + 1);
        outputPorts[(size_t) c] = jack_port_register (client, name.toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);

        if (outputPorts[(size_t) c] == nullptr)
            return false;
    }

    // JACK's MIDI buffer costs each event more bytes than a MidiBuffer does, so
    // a MidiBuffer of the same size holds any period's events without growing.
    midiCapacity = juce::jmax ((size_t) 4096, jack_port_type_get_buffer_size (client, JACK_DEFAULT_MIDI_TYPE));

    return midiPort != nullptr && numOutputs > 0;
}

void JackHost::prepare (jack_nframes_t blockSize)
{
    const auto sampleRate = (double) jack_get_sample_rate (client);

    const juce::ScopedLock sl (processor.getCallbackLock());
    processor.setRateAndBufferSizeDetails (sampleRate, (int) blockSize);
    processor.prepareToPlay (sampleRate, (int) blockSize);
    midi.ensureSize (midiCapacity);
}

int JackHost::process (jack_nframes_t numFrames)
{
    midi.clear();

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

    std::array<float*, maxOutputs> channels {};

    for (int c = 0; c < numOutputs; ++c)
        channels[(size_t) c] = static_cast<float*> (jack_port_get_buffer (outputPorts[(size_t) c], numFrames));

    buffer.setDataToReferTo (channels.data(), numOutputs, (int) numFrames);

    const juce::ScopedLock sl (processor.getCallbackLock());

    if (processor.isSuspended())
        buffer.clear();
    else
        processor.processBlock (buffer, midi);

    return 0;
}

int JackHost::processCallback (jack_nframes_t numFrames, void* host)
{
    return static_cast<JackHost*> (host)->process (numFrames);
}

int JackHost::bufferSizeCallback (jack_nframes_t blockSize, void* host)
{
    static_cast<JackHost*> (host)->prepare (blockSize);
    return 0;
}

void JackHost::shutdownCallback (void* host)
{
    static_cast<JackHost*> (host)->serverGone = true;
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
        return;
    }

    for (auto* portXml : saved->getChildWithTagNameIterator ("PORT"))
    {
        const auto name = portXml->getStringAttribute ("name");

        for (auto* port : allPorts())
            if (port != nullptr && name == jack_port_short_name (port))
                for (auto* connection : portXml->getChildWithTagNameIterator ("CONNECTION"))
                    connect (port, connection->getStringAttribute ("port").toRawUTF8());
    }
}

std::unique_ptr<juce::XmlElement> JackHost::createConnectionsXml() const
{
    if (serverGone)
        return {};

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
