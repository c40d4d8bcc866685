/*
 * Drives the processor in tests through a host's calls, and builds the MIDI events and state blobs
 * that go into it. The constructor prepares the processor; each process call then loads the events
 * into the shared buffer, runs one block over it and reads the result back out of that same
 * buffer. Parameters are set and read in their plain units.
 */
#include "EngineHarness.h"
#include "MidiBufferWriter.h"

using namespace kestrix;

std::ostream& operator<< (std::ostream& out, const Event& event)
{
    out << "{";

    for (auto byte : event.bytes)
        out << juce::String::toHexString ((int) byte).paddedLeft ('0', 2) << " ";

    return out << "@" << event.position << "}";
}

namespace
{
    Event channelEvent (int status, int channel, int data1, int data2, int position)
    {
        // Channels are numbered from 1 and only the low four bits survive: 0x90 on channel 16
        // gives 0x9f, and channel 17 wraps to 0x90.
        return { { (juce::uint8) (status | ((channel - 1) & 0x0f)), (juce::uint8) data1, (juce::uint8) data2 }, position };
    }
}

Event noteOn (int note, int velocity, int channel, int position)   { return channelEvent (0x90, channel, note, velocity, position); }
Event noteOff (int note, int channel, int position)                { return channelEvent (0x80, channel, note, 0, position); }
Event controller (int number, int value, int channel, int position) { return channelEvent (0xb0, channel, number, value, position); }
// Splits the 14-bit value, low seven bits first: 8192 becomes data bytes 0 and 64.
Event pitchWheel (int value, int channel, int position)           { return channelEvent (0xe0, channel, value & 0x7f, value >> 7, position); }

juce::MemoryBlock blobOf (const std::string& xmlText)
{
    juce::MemoryBlock blob;
    juce::MemoryOutputStream out (blob, false);
    out.writeInt (0x21324356);
    // The length leaves out the closing zero: "abc" is stored as 3, though 12 bytes are written in
    // all.
    out.writeInt ((int) xmlText.size());
    out.write (xmlText.data(), xmlText.size());
    out.writeByte (0);
    return blob;
}

void fill (juce::MidiBuffer& buffer, const std::vector<Event>& events)
{
    // Events in time order take the writer's constant cost each; any others take addEvent's.
    const auto inOrder = std::is_sorted (events.begin(), events.end(),
                                         [] (const Event& a, const Event& b) { return a.position < b.position; });

    if (! inOrder)
    {
        // addEvent merges into what the buffer already holds, so the last block's events must go
        // first.
        buffer.clear();

        for (const auto& event : events)
            buffer.addEvent (event.bytes.data(), (int) event.bytes.size(), event.position);

        return;
    }

    MidiBufferWriter writer (buffer);

    for (const auto& event : events)
        writer.append (event.bytes.data(), (int) event.bytes.size(), event.position);
}

EngineHarness::EngineHarness()
{
    // Hosts keep one MIDI buffer per instance with room reserved up front.
    hostBuffer.ensureSize (4096);
    processor.prepareToPlay (48000.0, 512);
}

std::vector<Event> EngineHarness::process (const std::vector<Event>& input, Bypass hostBypass)
{
    fill (hostBuffer, input);

    if (hostBypass == Bypass::byHost)
        processor.processBlockBypassed (audio, hostBuffer);
    else
        processor.processBlock (audio, hostBuffer);

    std::vector<Event> output;

    // The metadata points into the buffer, which the next call reuses, so the bytes are copied
    // out.
    for (const auto metadata : hostBuffer)
        output.push_back ({ { metadata.data, metadata.data + metadata.numBytes }, metadata.samplePosition });

    return output;
}

void EngineHarness::setPlain (const char* parameterId, float plainValue)
{
    auto* parameter = processor.parameters.getParameter (parameterId);
    // The setter takes a value from 0 to 1, so the plain one is first mapped through the
    // parameter's range.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

float EngineHarness::getPlain (const char* parameterId) const
{
    return processor.parameters.getRawParameterValue (parameterId)->load();
}
