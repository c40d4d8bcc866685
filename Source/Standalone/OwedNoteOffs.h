#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace juce
{
class StandalonePluginHolder;
}

namespace kestrix
{
/** Stops the holder's player, so that no block runs any more, and takes every note-off that its
    processor still owes: strummed notes still sounding and keys let through. The framework
    resets and deletes the processor without a last block, so these would never leave.
    Message thread. */
juce::MidiBuffer stopPlayingAndTakeOwedNoteOffs (juce::StandalonePluginHolder& holder);

/** The same, sending the note-offs at once to the MIDI output the player sends to: call it
    before the processor is reset or deleted. Message thread. */
void stopPlayingAndEndOwedNotes (juce::StandalonePluginHolder& holder);
}
