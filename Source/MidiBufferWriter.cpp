#include "MidiBufferWriter.h"

MidiBufferWriter::MidiBufferWriter (juce::MidiBuffer& destination)
    : buffer (destination)
{
    buffer.clear();
}

void MidiBufferWriter::append (const juce::uint8* data, int numBytes, int samplePosition)
{
    jassert (numBytes > 0 && numBytes <= std::numeric_limits<juce::uint16>::max());

    constexpr auto headerSize = (int) (sizeof (juce::int32) + sizeof (juce::uint16));
    const auto start = buffer.data.size();

    buffer.data.resize (start + headerSize + numBytes);

    auto* destination = buffer.data.begin() + start;
    juce::writeUnaligned<juce::int32> (destination, samplePosition);
    juce::writeUnaligned<juce::uint16> (destination + sizeof (juce::int32), (juce::uint16) numBytes);
    std::memcpy (destination + headerSize, data, (size_t) numBytes);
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
