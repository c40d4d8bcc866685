/*
 * Builds each list of events twice, once with juce::MidiBuffer::addEvent and once through
 * MidiBufferWriter, and compares the raw bytes of the two buffers. The first two tests share one
 * fixed list of events, while the third feeds both sides random bytes. Every writer lives in an
 * inner scope, so it is destroyed before its buffer is read.
 */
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
