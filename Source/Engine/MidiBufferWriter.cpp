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

        return 0;
    }
}

void MidiBufferWriter::appendRaw (const juce::uint8* data, int maxBytes, int samplePosition)
{
    const auto numBytes = messageLength (data, maxBytes);

    if (numBytes > 0 && numBytes <= std::numeric_limits<juce::uint16>::max())
        append (data, numBytes, samplePosition);
}

void MidiBufferWriter::appendFrom (const juce::MidiBuffer& source, int fromSamplePosition)
{
    const auto first = source.findNextSamplePosition (fromSamplePosition);

    if (first == source.cend())
        return;

    const auto* start = (*first).data - sizeof (juce::int32) - sizeof (juce::uint16);
    const auto* end = source.data.end();
    buffer.data.addArray (start, (int) (end - start));
}
}
