#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <thread>

#include "plugin/Parameters.h"

// What the host has to learn of the parameter changes the instrument makes
// itself, that is, the changes made while the editor handles its events. A
// control moved in the editor is an edit: gesture begin, values and gesture
// end, queued in order for the format to pass on. Any other change made there
// (a preset chosen, undo) only marks the values as changed, for the format to
// tell the host to read them again. Changes made anywhere else come from the
// host, or follow what it did, and are neither.
//
// Edits are queued on the message thread and taken by one consumer at a time
// (the audio thread, or whichever thread the format flushes on).
class HostUpdates : private juce::AudioProcessorListener
{
public:
    struct Edit
    {
        enum Kind : uint8_t { gestureBegin, valueChange, gestureEnd };

        Kind kind;
        uint32_t index;
        float value;
    };

    explicit HostUpdates (juce::AudioProcessor& processor);
    ~HostUpdates() override;

    // While one exists, the calling thread handles the events of the
    // process's editors (which share one message loop).
    class EditorEvents
    {
    public:
        EditorEvents() noexcept;
        ~EditorEvents();
        JUCE_DECLARE_NON_COPYABLE (EditorEvents)
    };

    // Called on the message thread after an edit was queued.
    std::function<void()> onEdit;

    // Hands every queued edit to `take`, oldest first. Edits dropped by
    // dropPendingEdits are skipped, except the end of a gesture whose begin
    // the host has already had.
    template <typename Take>
    void takeEdits (Take&& take)
    {
        const auto end = writeIndex.load (std::memory_order_acquire);
        const auto staleEnd = staleBefore.load (std::memory_order_acquire);

        for (auto read = readIndex.load (std::memory_order_relaxed); read != end; ++read)
            if (const auto& edit = ring[read % ring.size()]; passes (edit, read < staleEnd))
                take (edit);

        readIndex.store (end, std::memory_order_release);
    }

    bool hasEdits() const noexcept { return readIndex.load() != writeIndex.load(); }

    // Edits not yet taken are dropped: a state loaded over them has the last word.
    void dropPendingEdits() noexcept;

    // Ends, as edits, the gestures the editor began but can no longer end.
    void endOpenGestures();

    // Whether the instrument changed values by itself since the last call.
    bool takeValuesChanged() noexcept { return valuesChanged.exchange (false); }

    // The value the host holds of each parameter as far as the instrument
    // knows, NaN where it does not know.
    float getKnownValue (uint32_t index) const noexcept { return known[index].load(); }
    void setKnownValue (uint32_t index, float value) noexcept { known[index].store (value); }
    void forgetKnownValues() noexcept;

    // The parameters whose live value differs from what the host holds.
    std::vector<uint32_t> findValuesUnknownToHost() const;

    float getLiveValue (uint32_t index) const;

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;

    void push (Edit edit);
    bool passes (const Edit& edit, bool stale) noexcept;
    bool isForHost (int index) const noexcept;

    juce::AudioProcessor& processor;

    // Far more than a drag makes between two blocks; a full queue drops
    // values and falls back to telling the host to read them again.
    std::array<Edit, 4096> ring {};
    std::atomic<uint64_t> writeIndex { 0 }, readIndex { 0 }, staleBefore { 0 };

    std::array<bool, numParameters> gestureOpen {};
    std::array<bool, numParameters> begunAtHost {};
    std::array<std::atomic<float>, numParameters> known;
    std::atomic<bool> valuesChanged { false };

    JUCE_DECLARE_NON_COPYABLE (HostUpdates)
};
