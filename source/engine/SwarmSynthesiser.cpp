/*
 * Handles channel-0 note-ons, the ribbon gate, itself and passes every other channel to JUCE.
 * Under the synth lock, any voice already playing that note on channel 0 is stopped with a tail. A
 * voice is then found, flagged as the gate before starting, started as channel 1, and its sustain
 * pedal cleared. When stealing, the oldest voice able to play the sound is chosen.
 */
#include "SwarmSynthesiser.h"

#include "SynthVoice.h"

void SwarmSynthesiser::noteOn (int midiChannel, int midiNoteNumber, float velocity)
{
    if (midiChannel != 0)
    {
        juce::Synthesiser::noteOn (midiChannel, midiNoteNumber, velocity);
        return;
    }

    const juce::ScopedLock sl (lock);

    for (auto* sound : sounds)
    {
        if (! (sound->appliesToNote (midiNoteNumber) && sound->appliesToChannel (0)))
            continue;

        for (auto* playing : voices)
            if (playing->getCurrentlyPlayingNote() == midiNoteNumber && playing->isPlayingChannel (0))
                stopVoice (playing, 1.0f, true);

        auto* voice = findFreeVoice (sound, 0, midiNoteNumber, isNoteStealingEnabled());

        if (auto* swarmVoice = dynamic_cast<SynthVoice*> (voice))
            swarmVoice->startingGateNote = true;

        // Started as channel 1 so that JUCE's per-channel tables are read in
        // bounds; the voice marks itself as the gate and answers to channel 0.
        startVoice (voice, sound, 1, midiNoteNumber, velocity);

        // findFreeVoice returns null when no voice is free and stealing is off.
        if (voice != nullptr)
            voice->setSustainPedalDown (false);
    }
}

juce::SynthesiserVoice* SwarmSynthesiser::findVoiceToSteal (juce::SynthesiserSound* soundToPlay, int, int) const
{
    juce::SynthesiserVoice* oldest = nullptr;

    for (auto* candidate : voices)
        if (candidate->canPlaySound (soundToPlay) && (oldest == nullptr || candidate->wasStartedBefore (*oldest)))
            oldest = candidate;

    return oldest;
}
