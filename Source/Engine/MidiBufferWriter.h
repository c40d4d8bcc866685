#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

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

//==============================================================================
/**
    Puts a block's output events into the host's MIDI buffer without allocating, however much
    larger the output is than the input the host's buffer held.

    The output is written into a buffer of its own with storage reserved up front, which it never
    gives away. It is copied into the host's storage when that surely has room; otherwise the
    host's buffer takes, by a swap, one of two more buffers' reserved storage, and keeps it block
    after block as hosts reuse their buffers: a host that takes turns with two buffers never
    meets an allocation either. Storage is told apart from the host's by where it lies.

    Thread: the audio thread, inside a block; it is built on the message thread.
*/
class ReservedMidiOutput final
{
public:
    using Events = std::vector<juce::MidiMessageMetadata>;

    /** Reserves this many bytes, as the buffer stores its events, in each of its buffers. */
    explicit ReservedMidiOutput (size_t capacityInBytes);

    /** Puts the events into the host's buffer in place of what it held. */
    void replace (juce::MidiBuffer& host, const Events& events);

    /** Puts the events before the host buffer's own events from sample 0 on; its events before
        sample 0 go. */
    void prepend (juce::MidiBuffer& host, const Events& events);

private:
    bool hasReservedStorage (const juce::MidiBuffer& buffer) const noexcept;
    juce::MidiBuffer* reservedToGive() noexcept;
    void handOver (juce::MidiBuffer& host) noexcept;

    juce::MidiBuffer output;
    std::array<juce::MidiBuffer, 2> toGive;
    std::array<const juce::uint8*, 3> reservedStorage {};

    JUCE_DECLARE_NON_COPYABLE (ReservedMidiOutput)
};
}
