// The instrument's state, moved in as many pieces as the host likes. After a
// load the host holds the values it stored with the state; it is told to read
// them again only where it had read others.

#include "ClapInstance.h"

namespace clapAdapter
{
    namespace
    {
        bool save (const clap_plugin_t* clap, const clap_ostream_t* stream)
        {
            if (stream == nullptr)
                return false;

            const auto blob = ClapInstance::of (clap).plugin.getStateBlob();
            auto* bytes = static_cast<const char*> (blob.getData());
            size_t written = 0;

            // A host may take fewer bytes than offered: write on from where it stopped.
            while (written < blob.getSize())
            {
                const auto result = stream->write (stream, bytes + written, blob.getSize() - written);

                if (result <= 0)
                    return false;

                written += (size_t) result;
            }

            return true;
        }

        bool load (const clap_plugin_t* clap, const clap_istream_t* stream)
        {
            if (stream == nullptr)
                return false;

            // Far beyond any state the instrument writes: a stream that goes on
            // longer is not one of ours.
            constexpr size_t largestState = 64 * 1024 * 1024;
            juce::MemoryBlock blob;
            char chunk[4096];

            for (;;)
            {
                const auto result = stream->read (stream, chunk, sizeof (chunk));

                if (result < 0 || blob.getSize() + (size_t) std::max<int64_t> (result, 0) > largestState)
                    return false;

                if (result == 0)
                    break;

                blob.append (chunk, (size_t) result);
            }

            auto& instance = ClapInstance::of (clap);
            auto& updates = instance.updates;

            if (! instance.plugin.setStateBlob (blob))
                return false;

            instance.initialValuesToReport.store (false);
            auto hostHoldsOthers = false;

            for (uint32_t i = 0; i < numParameters; ++i)
            {
                const auto known = updates.getKnownValue (i);
                hostHoldsOthers = hostHoldsOthers || (! std::isnan (known) && known != updates.getLiveValue (i));
            }

            if (hostHoldsOthers)
                instance.hostReadsValuesAgain();
            else
                instance.hostHoldsLiveValues();

            return true;
        }

        const clap_plugin_state_t state { save, load };
    }

    const clap_plugin_state_t& stateExtension() { return state; }
}
