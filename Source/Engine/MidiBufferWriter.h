#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace kestrix
{
//==============================================================================
/**
    Fills a juce::MidiBuffer with events that come in time order, at constant cost per event.

    MidiBuffer::addEvent finds each event's place by scanning the buffer from its start, so a
    block of n events costs n squared. Events in time order belong at the end: this appends
    them there in the buffer's own layout (position, size, bytes), which the tests compare with
    addEvent's on every JUCE version the project builds against.
*/
class MidiBufferWriter final
{
public:
    /** Clears the buffer and keeps its storage. */
    explicit MidiBufferWriter (juce::MidiBuffer& destination);

    /** Appends one complete message as the buffer would store it; its position must not be
        before the previous event's. */
    void append (const juce::uint8* data, int numBytes, int samplePosition);

    void append (const juce::MidiMessageMetadata& event) { append (event.data, event.numBytes, event.samplePosition); }

    /** Appends raw bytes from outside as addEvent would take them: trimmed to the message that
        their first byte starts, and nothing when they start no message. */
    void appendRaw (const juce::uint8* data, int maxBytes, int samplePosition);

    /** Appends the other buffer's events from the first one at or after the given position, in one copy. */
    void appendFrom (const juce::MidiBuffer& source, int fromSamplePosition);

private:
    juce::MidiBuffer& buffer;

    JUCE_DECLARE_NON_COPYABLE (MidiBufferWriter)
};
}
