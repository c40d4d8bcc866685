/*
 * Builds MIDI buffers by writing records straight at the end of their bytes, and hands a finished
 * block to the host through storage reserved beforehand. ReservedMidiOutput fills output with a
 * MidiBufferWriter; handOver then copies the bytes into the host's buffer, or into a reserved one
 * that it swaps in. The host's buffer must stay untouched until output is complete, since the
 * events may still point into it and prepend copies its tail.
 */
#include "MidiBufferWriter.h"

namespace kestrix
{
MidiBufferWriter::MidiBufferWriter (juce::MidiBuffer& destination)
    : buffer (destination)
{
    buffer.clear();
}

void MidiBufferWriter::append (const juce::uint8* data, int numBytes, int samplePosition)
{
    jassert (numBytes > 0 && numBytes <= std::numeric_limits<juce::uint16>::max());

    constexpr auto headerSize = sizeof (juce::int32) + sizeof (juce::uint16);
    // A three-byte note-off becomes one 9-byte record: 6 of header, 3 of message. Records follow
    // each other without padding, hence the unaligned writes.
    juce::uint8 event[headerSize + 16];
    juce::writeUnaligned<juce::int32> (event, samplePosition);
    juce::writeUnaligned<juce::uint16> (event + sizeof (juce::int32), (juce::uint16) numBytes);

    // Short messages, nearly all of them, go in with one copy.
    if ((size_t) numBytes <= sizeof (event) - headerSize)
    {
        std::memcpy (event + headerSize, data, (size_t) numBytes);
        buffer.data.addArray (static_cast<const juce::uint8*> (event), (int) headerSize + numBytes);
        return;
    }

    buffer.data.addArray (static_cast<const juce::uint8*> (event), (int) headerSize);
    buffer.data.addArray (data, numBytes);
}

namespace
{
    // The length of the message the bytes start, by the framework's own rules for addEvent.
    int messageLength (const juce::uint8* data, int maxBytes) noexcept
    {
        const auto first = (unsigned int) *data;

        if (first == 0xf0 || first == 0xf7)
        {
            // The closing 0xf7 counts in the length; without one the message takes all maxBytes.
            int length = 1;

            while (length < maxBytes)
                if (data[length++] == 0xf7)
                    break;

            return length;
        }

        if (first == 0xff)
        {
            if (maxBytes == 1)
                return 1;

            const auto declared = juce::MidiMessage::readVariableLengthValue (data + 1, maxBytes - 1);
            return juce::jmin (maxBytes, declared.value + 2 + declared.bytesUsed);
        }

        if (first >= 0x80)
            return juce::jmin (maxBytes, juce::MidiMessage::getMessageLengthFromFirstByte ((juce::uint8) first));

        // A data byte with no status before it starts no message, and 0 makes appendRaw drop it.
        return 0;
    }
}

void MidiBufferWriter::appendRaw (const juce::uint8* data, int maxBytes, int samplePosition)
{
    const auto numBytes = messageLength (data, maxBytes);

    // The size field has 16 bits: 70000 bytes would be stored as 4464 and misplace every later
    // event, so such a message is left out.
    if (numBytes > 0 && numBytes <= std::numeric_limits<juce::uint16>::max())
        append (data, numBytes, samplePosition);
}

void MidiBufferWriter::appendFrom (const juce::MidiBuffer& source, int fromSamplePosition)
{
    const auto first = source.findNextSamplePosition (fromSamplePosition);

    if (first == source.cend())
        return;

    // An event's data lies just after its 6-byte header in the source's storage, so stepping back
    // reaches the start of the record. The source must be another buffer, as growing this one
    // could move the bytes being copied.
    const auto* start = (*first).data - sizeof (juce::int32) - sizeof (juce::uint16);
    const auto* end = source.data.end();
    buffer.data.addArray (start, (int) (end - start));
}

//==============================================================================
ReservedMidiOutput::ReservedMidiOutput (size_t capacityInBytes)
{
    const std::array<juce::MidiBuffer*, 3> buffers { &output, &toGive[0], &toGive[1] };

    for (size_t i = 0; i < buffers.size(); ++i)
    {
        buffers[i]->ensureSize (capacityInBytes);
        // The address is noted after ensureSize, which may move the storage. It still identifies
        // that storage once a swap has put it in the host's buffer.
        reservedStorage[i] = buffers[i]->data.begin();
    }
}

void ReservedMidiOutput::replace (juce::MidiBuffer& host, const Events& events)
{
    if (events.empty())
    {
        host.clear();
        return;
    }

    MidiBufferWriter writer (output);

    for (const auto& event : events)
        writer.append (event);

    handOver (host);
}

void ReservedMidiOutput::prepend (juce::MidiBuffer& host, const Events& events)
{
    // The host's events stay where they are unless events go before them, or events before
    // sample 0 must go, as the copy from sample 0 leaves them out.
    const auto startsAtZero = host.isEmpty() || host.getFirstEventTime() >= 0;

    if (events.empty() && startsAtZero)
        return;

    MidiBufferWriter writer (output);

    for (const auto& event : events)
        writer.append (event);

    writer.appendFrom (host, 0);
    handOver (host);
}

bool ReservedMidiOutput::hasReservedStorage (const juce::MidiBuffer& buffer) const noexcept
{
    return std::find (reservedStorage.begin(), reservedStorage.end(), buffer.data.begin()) != reservedStorage.end();
}

juce::MidiBuffer* ReservedMidiOutput::reservedToGive() noexcept
{
    // A buffer already swapped holds the host's former storage and no longer matches, so each
    // reserved block is given away at most once.
    for (auto& buffer : toGive)
        if (hasReservedStorage (buffer))
            return &buffer;

    return nullptr;
}

void ReservedMidiOutput::handOver (juce::MidiBuffer& host) noexcept
{
    const auto* bytes = output.data.getRawDataPointer();
    const auto size = output.data.size();

    // The host's storage surely has room when it held an input at least as large, or when it is
    // reserved storage the host took earlier. A third buffer of a host's grows the first time.
    auto* given = size <= host.data.size() || hasReservedStorage (host) ? nullptr : reservedToGive();
    auto& destination = given != nullptr ? *given : host;

    // clearQuick keeps the allocation, where clear would free it and force the copy to allocate
    // again.
    destination.data.clearQuick();
    destination.data.addArray (bytes, size);

    if (given != nullptr)
        host.swapWith (*given);
}
}
