#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The synthesiser with the ribbon gate's channel 0 carried safely: JUCE's own
// note-on reads a per-channel table at channel − 1.
class SwarmSynthesiser : public juce::Synthesiser
{
public:
    void noteOn (int midiChannel, int midiNoteNumber, float velocity) override;

    // The oldest voice that can play the sound; unlike JUCE's own choice this
    // builds no list, so stealing allocates nothing on the audio thread.
    juce::SynthesiserVoice* findVoiceToSteal (juce::SynthesiserSound* soundToPlay, int midiChannel,
                                              int midiNoteNumber) const override;

    // The lock that keeps note events apart from rendering.
    const juce::CriticalSection& getLock() const noexcept { return lock; }
};
