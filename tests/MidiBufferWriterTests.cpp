#include "MidiBufferWriter.h"
#include "support/MidiEvents.h"

#include <gtest/gtest.h>

using namespace kestrix;

namespace
{
// Positions never fall along the list, from -3 to 0x7fffffff. addEvent inserts by position, so
// only then does its buffer keep the list's own order.
std::vector<Event> eventsOfEveryLength()
{
    // Past 65529 bytes the framework's own search for an insertion point miscounts.
    Event longSysex { { 0xf0 }, 7 };
    longSysex.bytes.resize (60000, 0x11);
    longSysex.bytes.back() = 0xf7;

    // clang-format off
        return { { { 0x90, 60, 100 }, -3 }, { { 0xf8 }, 0 }, { { 0xc1, 5 }, 0 }, noteOff (60, 2, 0),
                 { { 0xf0, 1, 2, 3, 0xf7 }, 1 }, pitchWheel (16383, 16, 1), longSysex, controller (1, 127, 1, 0x7fffffff) };
    // clang-format on
}

bool haveTheSameBytes (const juce::MidiBuffer& a, const juce::MidiBuffer& b)
{
    // With both ends given, std::equal returns false for buffers of different lengths instead of
    // reading past the shorter one.
    return std::equal (a.data.begin(), a.data.end(), b.data.begin(), b.data.end());
}

juce::MidiBuffer byAddEvent (const std::vector<Event>& events)
{
    juce::MidiBuffer buffer;
    for (const auto& e : events)
        buffer.addEvent (e.bytes.data(), (int) e.bytes.size(), e.position);
    return buffer;
}
}

// The writer relies on the framework's private layout of a MidiBuffer: this holds it to
// addEvent's result on whichever JUCE version the project is built against.
TEST (MidiBufferWriter, WritesExactlyTheBytesAddEventWould)
{
    const auto events = eventsOfEveryLength();
    const auto expected = byAddEvent (events);

    juce::MidiBuffer written;
    // This note-on is missing from the expected buffer, so the comparison holds only if the writer
    // discards what the buffer held before.
    written.addEvent (juce::MidiMessage::noteOn (1, 1, (juce::uint8) 1), 0);

    {
        MidiBufferWriter writer (written);
        for (const auto& e : events)
            writer.append (e.bytes.data(), (int) e.bytes.size(), e.position);
    }

    EXPECT_TRUE (haveTheSameBytes (written, expected));
    EXPECT_EQ (written.getNumEvents(), (int) events.size());
}

TEST (MidiBufferWriter, AppendsAnotherBuffersEventsFromAPosition)
{
    const auto events = eventsOfEveryLength();
    const auto source = byAddEvent (events);

    // From -10 all eight events pass, from 0 seven, from 1 four, from 2 two, and from 0x7fffffff
    // only the last controller.
    for (auto from : { -10, 0, 1, 2, 0x7fffffff })
    {
        // An event ahead of all the others makes appendFrom continue a buffer that already has
        // content.
        std::vector<Event> expected { noteOn (1, 100, 1, -100) };
        for (const auto& e : events)
            if (e.position >= from)
                expected.push_back (e);

        juce::MidiBuffer written;
        {
            MidiBufferWriter writer (written);
            writer.append (expected[0].bytes.data(), 3, -100);
            writer.appendFrom (source, from);
        }

        const auto reference = byAddEvent (expected);
        EXPECT_TRUE (haveTheSameBytes (written, reference)) << from;
    }
}

// Bytes from outside (a host's MIDI packets) are trimmed or dropped exactly as addEvent does.
TEST (MidiBufferWriter, RawBytesAreTakenAsAddEventTakesThem)
{
    juce::Random random (3);
    const juce::uint8 firstBytes[] { 0x00, 0x45, 0x80, 0x90, 0xb3, 0xc0, 0xd0, 0xe0, 0xf0, 0xf1, 0xf2, 0xf3, 0xf6, 0xf7, 0xf8, 0xff };

    for (int i = 0; i < 20000; ++i)
    {
        juce::uint8 bytes[8];
        for (auto& b : bytes)
            b = (juce::uint8) random.nextInt (256);
        bytes[0] = firstBytes[random.nextInt ((int) std::size (firstBytes))];

        // Gives 0 to 8, so both an empty message and the whole array occur.
        const auto maxBytes = random.nextInt (9);

        juce::MidiBuffer expected, written;
        expected.addEvent (bytes, maxBytes, 5);

        {
            MidiBufferWriter writer (written);
            writer.appendRaw (bytes, maxBytes, 5);
        }

        ASSERT_TRUE (haveTheSameBytes (written, expected)) << i;
    }
}

//==============================================================================
namespace
{
std::vector<juce::MidiMessageMetadata> metadataOf (const juce::MidiBuffer& buffer)
{
    std::vector<juce::MidiMessageMetadata> events;
    for (const auto e : buffer)
        events.push_back (e);
    return events;
}
}

// What the host's buffer holds after each way in, against the same events added one by one.
TEST (ReservedMidiOutput, ReplacesOrGoesBeforeTheHostsEvents)
{
    const auto generated = byAddEvent ({ noteOff (60), noteOn (64, 90) });
    const std::vector<Event> hostEvents { { { 0xf8 }, -2 }, noteOn (70, 100, 2, 0), controller (7, 1, 1, 5) };

    struct Case
    {
        bool prepend;
        bool withEvents;
        std::vector<Event> expected;
    };

    // clang-format off
    const Case cases[] {
        { false, true,  { noteOff (60), noteOn (64, 90) } },
        { false, false, {} },
        { true,  true,  { noteOff (60), noteOn (64, 90), noteOn (70, 100, 2, 0), controller (7, 1, 1, 5) } },
        { true,  false, { noteOn (70, 100, 2, 0), controller (7, 1, 1, 5) } },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        ReservedMidiOutput output (64);
        auto host = byAddEvent (hostEvents);
        const auto events = c.withEvents ? metadataOf (generated) : std::vector<juce::MidiMessageMetadata>();

        if (c.prepend)
            output.prepend (host, events);
        else
            output.replace (host, events);

        EXPECT_TRUE (haveTheSameBytes (host, byAddEvent (c.expected))) << c.prepend << c.withEvents;
    }
}

// A host's buffer too small for the output takes the reserved storage once, and keeps it: every
// later output, larger than any input, goes into it without the storage moving.
TEST (ReservedMidiOutput, AHostBufferTooSmallTakesReservedStorageAndKeepsIt)
{
    std::vector<Event> many;
    for (int i = 0; i < 1000; ++i)
        many.push_back (noteOn (i % 128));
    const auto source = byAddEvent (many);
    const auto events = metadataOf (source);

    ReservedMidiOutput output (20000);
    juce::MidiBuffer host;
    host.addEvent (juce::MidiMessage::noteOn (1, 1, (juce::uint8) 1), 0);

    output.replace (host, events);
    const auto* storage = host.data.begin();
    ASSERT_TRUE (haveTheSameBytes (host, source));

    for (int block = 0; block < 4; ++block)
    {
        host.clear();
        host.addEvent (juce::MidiMessage::noteOn (1, 2, (juce::uint8) 1), 0);
        output.replace (host, events);

        EXPECT_EQ (host.data.begin(), storage) << block;
        EXPECT_TRUE (haveTheSameBytes (host, source)) << block;
    }
}
