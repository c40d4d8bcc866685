/*
 * Feeds hand-made MIDI packets to one plug-in instance block by block and compares what comes out
 * by bytes, timestamps or packet count. Parameters are set between blocks, and held keys and
 * sounding notes carry over from one process call to the next, so the order of calls within a test
 * is part of what it checks. Time inside a block is given by packet timestamps, while the length
 * of strummed notes is covered by really waiting between two blocks.
 */
#include "InstanceFixture.h"

#include <chrono>
#include <thread>

using namespace host;

namespace
{
using Bytes = std::vector<std::uint8_t>;

// Copies only the first length bytes, so whatever lies behind them in the packet can't affect a
// comparison. The timestamp is dropped and has to be checked separately.
Bytes bytesOf (const aaxstandin::MidiPacket& p)
{
    return { p.data, p.data + p.length };
}

std::vector<Bytes> bytesOf (const std::vector<aaxstandin::MidiPacket>& packets)
{
    std::vector<Bytes> result;

    for (const auto& p : packets)
        result.push_back (bytesOf (p));

    return result;
}
}

TEST_F (KestrixInstance, StrumsTheHeldChordWhenThePlateMoves)
{
    const auto played = instance.process ({ packet (0, { 0x90, 60, 100 }), packet (3, { 0x90, 64, 100 }) }, 64);
    EXPECT_EQ (bytesOf (played), (std::vector<Bytes> { { 0x90, 60, 100 }, { 0x90, 64, 100 } }));

    instance.setValue ("KESTRIX", 0.9);
    const auto strummed = instance.process ({}, 64);

    ASSERT_EQ (strummed.size(), 1u);
    EXPECT_EQ (strummed[0].timestamp, 0u);
    EXPECT_EQ (strummed[0].data[0], 0x90);
    // Either held key may be strummed, in any octave: 60 % 12 is 0 and 64 % 12 is 4.
    EXPECT_TRUE (strummed[0].data[1] % 12 == 0 || strummed[0].data[1] % 12 == 4);
}

struct TimestampCase
{
    // In a block of 64 samples the last valid position is 63, so 63 stays as it is while 64 and
    // 100000 both become 63.
    std::uint32_t timestamp, expected;
};

// Test names carry the printed parameter, so print something stable.
void PrintTo (const TimestampCase& c, std::ostream* os) { *os << c.timestamp; }

class Timestamps : public KestrixInstance, public testing::WithParamInterface<TimestampCase>
{};

TEST_P (Timestamps, AreClampedIntoTheBlock)
{
    const auto out = instance.process ({ packet (GetParam().timestamp, { 0xb0, 7, 100 }) }, 64);

    ASSERT_EQ (out.size(), 1u);
    EXPECT_EQ (out[0].timestamp, GetParam().expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (Processing, Timestamps, testing::Values (
    TimestampCase { 0, 0 }, TimestampCase { 63, 63 }, TimestampCase { 64, 63 }, TimestampCase { 100000, 63 }),
    [] (const auto& testCase) { return "At" + std::to_string (testCase.param.timestamp); });
// clang-format on

struct BypassCase
{
    const char* name;
    // The two switches work in opposite directions: 1.0 in masterBypass bypasses, while 1.0 in
    // processorBypass lets the engine run. MIDI is changed only with 0.0 and 1.0.
    double masterBypass, processorBypass;
    bool passesUnchanged;
};

void PrintTo (const BypassCase& c, std::ostream* os) { *os << c.name; }

class Bypass : public KestrixInstance, public testing::WithParamInterface<BypassCase>
{};

TEST_P (Bypass, DecidesWhetherMidiPassesUntouched)
{
    // Makes a running engine visible in the output, since it then holds back the played notes that
    // would otherwise pass through.
    instance.setValue ("STRUM_ONLY", 1.0);
    instance.setValue ("MasterBypassID", GetParam().masterBypass);
    instance.setValue ("BYPASS", GetParam().processorBypass);
    // Read after the parameters are set, so a later difference can only come from processing the
    // block.
    const auto lengthBefore = instance.value ("NOTE_LENGTH");

    const std::vector<aaxstandin::MidiPacket> input {
        packet (0, { 0x90, 60, 100 }), packet (5, { 0xb0, 1, 127 }), packet (9, { 0xe0, 0, 100 }),
        packet (20, { 0x80, 60, 0 }), packet (30, { 0xd0, 40 })
    };
    const auto out = instance.process (input, 64);

    if (GetParam().passesUnchanged)
    {
        ASSERT_EQ (bytesOf (out), bytesOf (input));

        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_EQ (out[i].timestamp, input[i].timestamp);

        EXPECT_EQ (instance.value ("NOTE_LENGTH"), lengthBefore);
    }
    else
    {
        // Strum-only keeps the played keys back and the controllers drive the parameters.
        EXPECT_EQ (bytesOf (out), (std::vector<Bytes> { { 0xd0, 40 } }));
        EXPECT_NE (instance.value ("NOTE_LENGTH"), lengthBefore);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (Processing, Bypass, testing::Values (
    BypassCase { "HostBypassWithEngineOn", 1.0, 1.0, true },
    BypassCase { "HostBypassWithEngineOff", 1.0, 0.0, true },
    BypassCase { "EngineSwitchedOff", 0.0, 0.0, true },
    BypassCase { "EngineRunning", 0.0, 1.0, false }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });
// clang-format on

TEST_F (KestrixInstance, KeepsWorkingWhenTheBlockLengthChanges)
{
    for (const std::int32_t length : { 64, 2048, 1, 4096, 512 })
    {
        const auto out = instance.process ({ packet (0, { 0xb0, 7, 1 }) }, length);
        ASSERT_EQ (out.size(), 1u) << length;
    }
}

TEST_F (KestrixInstance, PacketsListedOutOfTimeOrderKeepTheirOrderAtTheLaterTime)
{
    // A timestamp never falls below the one before it, so 10, 4, 12 becomes 10, 10, 12. The last
    // byte numbers the packets to show that none changed places.
    const auto out = instance.process ({ packet (10, { 0xb0, 7, 1 }), packet (4, { 0xb0, 7, 2 }), packet (12, { 0xb0, 7, 3 }) }, 64);

    ASSERT_EQ (out.size(), 3u);
    EXPECT_EQ ((std::vector<std::uint32_t> { out[0].timestamp, out[1].timestamp, out[2].timestamp }), (std::vector<std::uint32_t> { 10, 10, 12 }));
    EXPECT_EQ ((std::vector<int> { out[0].data[2], out[1].data[2], out[2].data[2] }), (std::vector<int> { 1, 2, 3 }));
}

// Large enough that a cost growing faster than the packets would run past the test's timeout.
TEST_F (KestrixInstance, AHundredThousandPacketsInOneBlockInEitherOrder)
{
    for (const auto descending : { false, true })
    {
        std::vector<aaxstandin::MidiPacket> packets;

        // Ascending timestamps run from 0 to 99999 and descending ones from 100000 to 1, so most
        // lie beyond the 4096 samples of the block. None may be dropped for that.
        for (std::uint32_t i = 0; i < 100000; ++i)
            packets.push_back (packet (descending ? 100000 - i : i, { 0xb0, 7, (std::uint8_t) (i % 128) }));

        EXPECT_EQ (instance.process (packets, 4096).size(), 100000u);
    }
}

// Every note-on that leaves gets its note-off, whatever the host's bypass does meanwhile.
TEST_F (KestrixInstance, KeysPlayedWhileTheHostBypassesKeepTheirNoteOffs)
{
    instance.setValue ("MasterBypassID", 1.0);
    EXPECT_EQ (bytesOf (instance.process ({ packet (0, { 0x90, 60, 100 }) }, 64)), (std::vector<Bytes> { { 0x90, 60, 100 } }));

    instance.setValue ("MasterBypassID", 0.0);
    // Strum-only would normally keep this key's messages back, but its note-on already left during
    // the bypass, so the note-off must follow. It goes in with two bytes and comes out with a
    // third, 0.
    instance.setValue ("STRUM_ONLY", 1.0);
    EXPECT_EQ (bytesOf (instance.process ({ packet (2, { 0x80, 60 }) }, 64)), (std::vector<Bytes> { { 0x80, 60, 0 } }));
}

TEST_F (KestrixInstance, StrummedNotesEndWhileTheHostBypasses)
{
    instance.setValue ("NOTE_LENGTH", 0.0);
    instance.setValue ("OCTAVE_RANGE", 0.0);
    // Starts the plate at the bottom before the keys go down, so that the move to 1.0 strums the
    // upper key, 64.
    instance.setValue ("KESTRIX", 0.0);
    instance.process ({ packet (0, { 0x90, 60, 100 }), packet (0, { 0x90, 64, 100 }) }, 64);
    instance.setValue ("KESTRIX", 1.0);
    EXPECT_EQ (bytesOf (instance.process ({}, 64)), (std::vector<Bytes> { { 0x90, 64, 100 } }));

    instance.setValue ("MasterBypassID", 1.0);
    // No block runs during this wait, so the next one has to send the overdue note-off, ahead of
    // its own controller packet and despite the bypass.
    std::this_thread::sleep_for (std::chrono::milliseconds (40));

    EXPECT_EQ (bytesOf (instance.process ({ packet (5, { 0xb0, 7, 1 }) }, 64)), (std::vector<Bytes> { { 0x80, 64, 0 }, { 0xb0, 7, 1 } }));
}
