/*
 * Runs the built plug-in as an LV2 host would, with everything going through the descriptor that
 * lv2_descriptor returns and through the plug-in's options and state extension interfaces. Urids
 * keeps a single process-wide table from URI text to number. The host hands that table to the
 * plug-in as its map feature, and save and restore use it in reverse, so stored state is keyed by
 * URI text rather than by number. Lv2TestHost wires options, parameter ports, audio buffers and
 * atom buffers in its constructor and activates the instance there. Every other member assumes
 * that instantiate succeeded, meaning handle is not null.
 */
#pragma once

// An LV2 host of our own for the tests: it loads the built plug-in with or
// without a worker, runs it with MIDI, changes its block size, and saves and
// restores its state as a host keeps it.

#include "HostTestSupport.h"

// The same copies of the LV2 headers as the plug-in's framework, so that the
// sanitizers see the same function types on both sides.
#include "lv2/atom.h"
#include "lv2/atom-util.h"
#include "lv2/buf-size.h"
#include "lv2/data-access.h"
#include "lv2/instance-access.h"
#include "lv2/lv2.h"
#include "lv2/midi.h"
#include "lv2/options.h"
#include "lv2/parameters.h"
#include "lv2/presets.h"
#include "lv2/state.h"
#include "lv2/ui.h"
#include "lv2/urid.h"
#include "lv2/worker.h"

#include <dlfcn.h>

#include <array>
#include <cstring>
#include <map>

namespace hostTests
{
    // Must match the URI of the plug-in that the LV2 bundle describes, since lilv looks the
    // plug-in up by it.
    constexpr const char* uri = "https://halvenor.example/plugins/murmex2";
    // Ports 0 to 3 are left audio, right audio, atom input and atom output, as the constructor
    // connects them; parameter i sits at port 4 + i.
    constexpr uint32_t firstParameterPort = 4;

    inline void* library()
    {
        // Held in a function-local static, so the library is loaded once per process however many
        // hosts are made.
        static auto* handle = loadLibrary (MURMEX2_LV2_FILE);
        return handle;
    }

    inline const LV2_Descriptor& descriptor()
    {
        using Function = const LV2_Descriptor* (*) (uint32_t);
        // Only index 0 is asked for, so the host always drives the first plug-in that the library
        // exports.
        return *reinterpret_cast<Function> (dlsym (library(), "lv2_descriptor")) (0);
    }

    inline const LV2UI_Descriptor& uiDescriptor()
    {
        using Function = const LV2UI_Descriptor* (*) (uint32_t);
        // Looked up in the same library as the DSP, again at index 0.
        return *reinterpret_cast<Function> (dlsym (library(), "lv2ui_descriptor")) (0);
    }

    // URIs and their numbers, shared by every instance of the run.
    struct Urids
    {
        // Returns the existing number for a known URI. Otherwise it gives the next one in order,
        // counting from 1 so that 0 is never handed out. LV2 keeps 0 for "no URID".
        static LV2_URID map (LV2_URID_Map_Handle, const char* name)
        {
            auto& ids = table();
            const auto found = ids.find (name);

            if (found != ids.end())
                return found->second;

            // In C++17 the right side of an assignment is evaluated first, so size() is read
            // before operator[] inserts the key. The first URI gets 1, the second 2, and so on.
            return ids[name] = (LV2_URID) ids.size() + 1;
        }

        static std::map<std::string, LV2_URID>& table()
        {
            // A function-local static, so the free function urid(), the map callback and nameOf
            // all share one table.
            static std::map<std::string, LV2_URID> ids;
            return ids;
        }

        // The handle is null because map reaches the table through table() and ignores its handle
        // argument.
        LV2_URID_Map mapper { nullptr, map };
        LV2_Feature feature { LV2_URID__map, &mapper };
    };

    // One shared instance, so every host and the lilv tests in the run pass the same map feature
    // and see the same numbers.
    inline Urids urids;
    inline LV2_URID urid (const char* name) { return Urids::map (nullptr, name); }

    // Standard base64 decoding, 6 bits per character. Decoding stops at the first '=', NUL or
    // character outside the alphabet, and any bits that do not make a whole byte are dropped. Four
    // characters give 24 bits and so 3 bytes; two characters give 12 bits, which is 1 byte with 4
    // bits left over.
    inline std::vector<char> fromBase64 (const std::string& text)
    {
        std::vector<char> bytes;
        uint32_t chunk = 0;
        int bits = 0;

        for (const auto c : text)
        {
            const auto* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
            const auto* at = std::strchr (digits, c);

            if (c == '=' || c == 0 || at == nullptr)
                break;

            chunk = (chunk << 6) | (uint32_t) (at - digits);
            bits += 6;

            // After each subtraction bits is at most 5, so only the low 13 bits of chunk matter.
            // Bits shifted out of the top of the 32-bit value are harmless.
            if (bits >= 8)
            {
                bits -= 8;
                bytes.push_back ((char) ((chunk >> bits) & 0xff));
            }
        }

        return bytes;
    }

    // The text form of a block of memory the earlier, JUCE-built LV2 stored:
    // the size, a dot, then six bits a character, lowest first.
    inline std::string earlierPluginsBase64 (const std::vector<char>& bytes)
    {
        // The index is the 6-bit value of a character, so this table needs all 64 entries.
        static const char* digits = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
        auto text = std::to_string (bytes.size()) + ".";

        // Reads the bits of the whole buffer in groups of six, lowest bit first. One byte is 8
        // bits and gives two characters: bits 0 to 5, then bits 6 and 7 with the upper four bits
        // of that group zero.
        for (size_t bit = 0; bit < bytes.size() * 8; bit += 6)
        {
            uint32_t value = 0;

            // The bound on bit + b stops the last group at the end of the buffer instead of
            // reading past it.
            for (size_t b = 0; b < 6 && bit + b < bytes.size() * 8; ++b)
                value |= (((uint8_t) bytes[(bit + b) / 8] >> ((bit + b) % 8)) & 1u) << b;

            text += digits[value];
        }

        return text;
    }

    // The stored properties of a state, as a host keeps them.
    using StoredState = std::map<std::string, std::pair<std::string, LV2_URID>>;

    class Lv2TestHost
    {
    public:
        // volumePort replaces, after defaults are read, the value of the parameter at index
        // volume. The plug-in keeps pointers into ports, left, right and the event buffers, so the
        // object must stay where it was constructed and the vectors must not be resized.
        explicit Lv2TestHost (bool withWorker, float volumePort = 0.0f)
        {
            // The option values point at blockSize and rate, which are members, so a later
            // setBlockSize only changes blockSize and sends the same array again. The all-zero
            // last entry ends the list.
            options = { { LV2_OPTIONS_INSTANCE, 0, urid (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), urid (LV2_ATOM__Int), &blockSize },
                        { LV2_OPTIONS_INSTANCE, 0, urid (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), urid (LV2_ATOM__Int), &blockSize },
                        { LV2_OPTIONS_INSTANCE, 0, urid (LV2_PARAMETERS__sampleRate), sizeof (float), urid (LV2_ATOM__Float), &rate },
                        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
            optionsFeature = { LV2_OPTIONS__options, options.data() };

            std::vector<const LV2_Feature*> features { &urids.feature, &optionsFeature };

            if (withWorker)
                features.push_back (&workerFeature);

            // The LV2 feature list must end with a null pointer.
            features.push_back (nullptr);
            // Passes an empty bundle path and a sample rate of 48000, which matches the rate
            // option.
            handle = descriptor().instantiate (&descriptor(), 48000.0, "", features.data());

            // On failure nothing is connected or activated, and the destructor skips cleanup
            // because handle is still null.
            if (handle == nullptr)
                return;

            // The ports start where the instance does: at their defaults.
            const auto initial = valuesInState (blob());

            // Each parameter port starts at the value that the fresh instance's saved blob holds.
            // The first run therefore sees no change from the state.
            for (uint32_t i = 0; i < numParameters; ++i)
            {
                ports[i] = (float) initial.at (i).second;
                descriptor().connect_port (handle, firstParameterPort + i, &ports[i]);
            }

            ports[volume] = volumePort;
            // 8192 frames each, so run() can be asked for up to 8192 frames per call.
            left.resize (8192);
            right.resize (8192);
            descriptor().connect_port (handle, 0, left.data());
            descriptor().connect_port (handle, 1, right.data());
            descriptor().connect_port (handle, 2, eventsIn.data());
            descriptor().connect_port (handle, 3, eventsOut.data());
            descriptor().activate (handle);
        }

        ~Lv2TestHost()
        {
            if (handle == nullptr)
                return;

            descriptor().deactivate (handle);
            descriptor().cleanup (handle);
        }

        // Runs `frames` frames, with a MIDI note-on at the start if `note` is given.
        void run (uint32_t frames, int note = -1)
        {
            // Rebuilt before every run. The atom size covers only the sequence body (unit and
            // pad), which makes the sequence empty unless a note is added.
            auto* in = reinterpret_cast<LV2_Atom_Sequence*> (eventsIn.data());
            in->atom = { sizeof (LV2_Atom_Sequence_Body), sequence };
            in->body = { 0, 0 };

            if (note >= 0)
            {
                // The event follows directly after the sequence header.
                auto* event = reinterpret_cast<LV2_Atom_Event*> (in + 1);
                event->time.frames = 0;
                event->body = { 3, midiEvent };
                // Note-on on the first MIDI channel with velocity 100.
                const uint8_t noteOn[] { 0x90, (uint8_t) note, 100 };
                std::memcpy (event + 1, noteOn, sizeof (noteOn));
                // The event header plus 3 data bytes is 19 bytes, padded to 24 bytes, so the next
                // event would start on an 8-byte boundary.
                in->atom.size += (uint32_t) lv2_atom_pad_size (sizeof (LV2_Atom_Event) + sizeof (noteOn));
            }

            auto* out = reinterpret_cast<LV2_Atom_Sequence*> (eventsOut.data());
            // For an output sequence, the host announces the buffer's capacity in atom.size; the
            // plug-in overwrites it with what it writes.
            out->atom = { (uint32_t) (eventsOut.size() - sizeof (LV2_Atom)), sequence };
            descriptor().run (handle, frames);
        }

        // Changes the block size through the options interface.
        void setBlockSize (int32_t newSize)
        {
            blockSize = newSize;
            // Asks the plug-in for its options interface on each call; the result is used without
            // a null check.
            const auto* interface = static_cast<const LV2_Options_Interface*> (descriptor().extension_data (LV2_OPTIONS__interface));
            interface->set (handle, options.data());
        }

        StoredState save() const
        {
            StoredState stored;
            const auto* interface = static_cast<const LV2_State_Interface*> (descriptor().extension_data (LV2_STATE__interface));
            // Keeps each property as text up to its first NUL, at most size bytes, together with
            // its type. Flags are dropped, and a repeated key overwrites the earlier value.
            interface->save (handle, [] (LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t)
            {
                auto& s = *static_cast<StoredState*> (h);
                s[nameOf (key)] = { std::string (static_cast<const char*> (value), strnlen (static_cast<const char*> (value), size)), type };
                return LV2_STATE_SUCCESS;
            }, &stored, 0, nullptr);
            return stored;
        }

        LV2_State_Status restore (const StoredState& stored) const
        {
            const auto* interface = static_cast<const LV2_State_Interface*> (descriptor().extension_data (LV2_STATE__interface));
            // Keys that save never stored give null, which the plug-in sees as a missing property.
            // The reported size counts the terminating NUL that c_str() supplies.
            return interface->restore (handle, [] (LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void*
            {
                const auto& s = *static_cast<const StoredState*> (h);
                const auto found = s.find (nameOf (key));

                if (found == s.end())
                    return nullptr;

                *size = found->second.first.size() + 1;
                *type = found->second.second;
                *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
                return found->second.first.c_str();
            }, const_cast<StoredState*> (&stored), 0, nullptr);
        }

        // The instrument's state blob, as saved now.
        std::vector<char> blob() const
        {
            // at() throws if the saved state has no "urn:distrho:state" property.
            return fromBase64 (save().at ("urn:distrho:state").first);
        }

        LV2_Handle handle = nullptr;
        std::array<float, numParameters> ports {};
        std::vector<float> left, right;

    private:
        // Linear search of the shared table; a number that was never handed out gives an empty
        // string.
        static std::string nameOf (LV2_URID key)
        {
            for (const auto& [name, id] : Urids::table())
                if (id == key)
                    return name;

            return {};
        }

        // Resolved once per host when it is constructed, and reused by every run().
        const LV2_URID sequence = urid (LV2_ATOM__Sequence), midiEvent = urid (LV2_MIDI__MidiEvent);
        int32_t blockSize = 2048;
        float rate = 48000.0f;
        std::vector<LV2_Options_Option> options;
        LV2_Feature optionsFeature {};

        // Accepts every schedule request and does nothing with it, so work is never actually run.
        LV2_Worker_Schedule worker { nullptr, [] (LV2_Worker_Schedule_Handle, uint32_t, const void*) { return LV2_WORKER_SUCCESS; } };
        LV2_Feature workerFeature { LV2_WORKER__schedule, &worker };

        // 1024 bytes holds the 16-byte sequence header and the single 24-byte note event that
        // run() can write.
        std::vector<uint8_t> eventsIn = std::vector<uint8_t> (1024);
        std::vector<uint8_t> eventsOut = std::vector<uint8_t> (8192);
    };

}
