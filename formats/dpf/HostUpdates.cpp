/*
 * Listens to the processor and counts only the changes made on the thread that an EditorEvents
 * registered. Changes made between a gesture's begin and end become edits in a ring with one
 * writer and one reader. Other changes only set valuesChanged. takeEdits reads the ring and runs
 * each edit through passes, which records what the host has received: its known values and which
 * gesture begins reached it.
 */
#include "HostUpdates.h"

namespace
{
    // Read on every parameter change, the audio thread's included: lock-free.
    std::atomic<std::thread::id> editorThread;
}

HostUpdates::EditorEvents::EditorEvents() noexcept { editorThread.store (std::this_thread::get_id()); }
// A default thread id matches no running thread, so once the object is gone, no change counts as
// the instrument's own.
HostUpdates::EditorEvents::~EditorEvents() { editorThread.store (std::thread::id()); }

HostUpdates::HostUpdates (juce::AudioProcessor& p)
    : processor (p)
{
    // The host is first taken to hold the live values.
    for (uint32_t i = 0; i < numParameters; ++i)
        known[i].store (getLiveValue (i));

    processor.addListener (this);
}

HostUpdates::~HostUpdates()
{
    processor.removeListener (this);
}

float HostUpdates::getLiveValue (uint32_t index) const
{
    const auto& parameter = *static_cast<juce::RangedAudioParameter*> (processor.getParameters().getUnchecked ((int) index));
    return parameter.convertFrom0to1 (parameter.getValue());
}

bool HostUpdates::isForHost (int index) const noexcept
{
    // The range check drops indexes outside the parameters the host knows.
    return editorThread.load() == std::this_thread::get_id() && juce::isPositiveAndBelow (index, numParameters);
}

void HostUpdates::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue)
{
    if (! isForHost (index))
        return;

    if (gestureOpen[(size_t) index])
    {
        const auto& parameter = *static_cast<juce::RangedAudioParameter*> (processor.getParameters().getUnchecked (index));
        push ({ Edit::valueChange, (uint32_t) index, parameter.convertFrom0to1 (newValue) });
    }
    else
    {
        valuesChanged.store (true);
    }
}

void HostUpdates::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    // The exchange ignores a second begin for a gesture that is already open.
    if (! isForHost (index) || std::exchange (gestureOpen[(size_t) index], true))
        return;

    push ({ Edit::gestureBegin, (uint32_t) index, 0.0f });
}

void HostUpdates::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    // An end with no open gesture is ignored.
    if (! isForHost (index) || ! std::exchange (gestureOpen[(size_t) index], false))
        return;

    push ({ Edit::gestureEnd, (uint32_t) index, 0.0f });
}

void HostUpdates::endOpenGestures()
{
    for (uint32_t i = 0; i < numParameters; ++i)
        if (std::exchange (gestureOpen[i], false))
            push ({ Edit::gestureEnd, i, 0.0f });
}

void HostUpdates::push (Edit edit)
{
    // The last places are kept for gestures' begins and ends, so that a
    // gesture begun is also ended; values give way first.
    constexpr auto keptForGestures = 2 * (uint64_t) numParameters;
    const auto write = writeIndex.load (std::memory_order_relaxed);
    // With N parameters, value changes may fill only 4096 − 2N places, while begins and ends may
    // use all 4096.
    const auto room = ring.size() - (edit.kind == Edit::valueChange ? keptForGestures : 0);

    // Both indexes only ever grow, so their difference is the number of edits not yet taken.
    if (write - readIndex.load (std::memory_order_acquire) >= room)
    {
        valuesChanged.store (true);
        return;
    }

    ring[write % ring.size()] = edit;
    // The release store publishes the edit to the acquire load in takeEdits.
    writeIndex.store (write + 1, std::memory_order_release);

    if (onEdit != nullptr)
        onEdit();
}

bool HostUpdates::passes (const Edit& edit, bool stale) noexcept
{
    auto& begun = begunAtHost[edit.index];

    switch (edit.kind)
    {
        case Edit::gestureBegin:
            // A stale begin is not passed on and is recorded as missing at the host, so its end is
            // dropped as well.
            begun = ! stale;
            return ! stale;

        case Edit::valueChange:
            if (! stale)
                known[edit.index].store (edit.value);

            return ! stale;

        case Edit::gestureEnd:
            // An end passes, stale or not, exactly when its begin reached the host.
            return std::exchange (begun, false);
    }

    return false;
}

void HostUpdates::dropPendingEdits() noexcept
{
    // Every edit queued so far is now stale.
    staleBefore.store (writeIndex.load());
}

void HostUpdates::forgetKnownValues() noexcept
{
    for (auto& value : known)
        value.store (std::numeric_limits<float>::quiet_NaN());
}

std::vector<uint32_t> HostUpdates::findValuesUnknownToHost() const
{
    std::vector<uint32_t> unknown;

    for (uint32_t i = 0; i < numParameters; ++i)
        if (! (getKnownValue (i) == getLiveValue (i)))
            unknown.push_back (i);

    return unknown;
}
