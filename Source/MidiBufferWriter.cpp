/*
 * Packs events straight into a MidiBuffer's bytes, each as a 4-byte position, a 2-byte length and
 * the message. Nothing here sorts or looks for an insertion point, so callers must append in time
 * order.
 */
#include "MidiBufferWriter.h"

MidiBufferWriter::MidiBufferWriter (juce::MidiBuffer& destination)
    : buffer (destination)
{
    buffer.clear();
}

void MidiBufferWriter::append (const juce::uint8* data, int numBytes, int samplePosition)
{
    jassert (numBytes > 0 && numBytes <= std::numeric_limits<juce::uint16>::max());

    constexpr auto headerSize = sizeof (juce::int32) + sizeof (juce::uint16);
    // Room for the 6 header bytes and up to 16 message bytes: a 3-byte note-on goes in as one
    // 9-byte copy.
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

void MidiBufferWriter::appendFrom (const juce::MidiBuffer& source, int fromSamplePosition)
{
    const auto first = source.findNextSamplePosition (fromSamplePosition);

    if (first == source.cend())
        return;

    // The metadata points at the message, so its header starts 6 bytes earlier; from there on the
    // source is already packed alike and copies as one block.
    const auto* start = (*first).data - sizeof (juce::int32) - sizeof (juce::uint16);
    const auto* end = source.data.end();
    buffer.data.addArray (start, (int) (end - start));
}
