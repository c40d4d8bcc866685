/*
 * Builds three-byte channel messages, loads lists of events into a MIDI buffer and prints events
 * as hex. The builders share channelEvent, which packs status and channel into the first byte;
 * fill picks one of two ways to load a list, depending on its order.
 */
#include "MidiEvents.h"
#include "MidiBufferWriter.h"

#include <algorithm>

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
    // A note-on for note 60 at velocity 100 on channel 2 gives the bytes 91 3c 64.
    return { { (juce::uint8) (status | ((channel - 1) & 0x0f)), (juce::uint8) data1, (juce::uint8) data2 }, position };
}
}

Event noteOn (int note, int velocity, int channel, int position) { return channelEvent (0x90, channel, note, velocity, position); }
Event noteOff (int note, int channel, int position) { return channelEvent (0x80, channel, note, 0, position); }
Event controller (int number, int value, int channel, int position) { return channelEvent (0xb0, channel, number, value, position); }
Event pitchWheel (int value, int channel, int position) { return channelEvent (0xe0, channel, value & 0x7f, value >> 7, position); }

void fill (juce::MidiBuffer& buffer, const std::vector<Event>& events)
{
    // Events in time order take the writer's constant cost each; any others take addEvent's.
    const auto inOrder = std::is_sorted (events.begin(), events.end(),
                                         [] (const Event& a, const Event& b) { return a.position < b.position; });

    // Events sharing a position count as ordered. Positions 10, 0, 10 do not, and addEvent sorts
    // them as it inserts: 0, 10, 10, with the two tens in the order given.
    if (! inOrder)
    {
        buffer.clear();

        for (const auto& event : events)
            buffer.addEvent (event.bytes.data(), (int) event.bytes.size(), event.position);

        return;
    }

    MidiBufferWriter writer (buffer);

    for (const auto& event : events)
        writer.append (event.bytes.data(), (int) event.bytes.size(), event.position);
}
