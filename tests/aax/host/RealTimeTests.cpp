#include "InstanceFixture.h"
#include "support/RealtimeChecker.h"

#include <chrono>
#include <thread>

using namespace host;
using realtime::Kind;

namespace
{
/** One block run as Instance::process runs it, with the processing callback under the real-time check. */
struct CheckedBlock
{
    std::vector<aaxstandin::MidiPacket> output;
    realtime::Findings violations, exempted;
};

CheckedBlock processChecked (Instance& instance, std::vector<aaxstandin::MidiPacket> input, std::int32_t numSamples)
{
    CheckedBlock block;
    block.output = instance.process (std::move (input), numSamples, [&block] (auto&& runCallback) {
        const realtime::ScopedRealtimeCheck check;
        runCallback();
        block.violations = check.violations();
        block.exempted = check.exempted();
    });
    return block;
}

std::vector<aaxstandin::MidiPacket> chordAndTraffic (int block)
{
    std::vector<aaxstandin::MidiPacket> packets;

    for (std::uint8_t note = 0; note < 128; note += 3)
        packets.push_back (packet (note % 64, { (std::uint8_t) (0x90 | note % 16), note, 100 }));

    for (std::uint32_t i = 0; i < 32; ++i)
    {
        packets.push_back (packet (i, { 0xe0, (std::uint8_t) (i * 4), (std::uint8_t) ((block * 13 + (int) i) % 128) }));
        packets.push_back (packet (i, { 0xb0, 1, (std::uint8_t) (i * 4) }));
        packets.push_back (packet (i * 1000, { 0xf8 }));
        packets.push_back (packet (i, { 0x80, 0xff, 0xff }));
    }

    return packets;
}
}

TEST_F (KestrixInstance, ProcessingCallbackNeverBlocksOutsideTheFrameworkNotification)
{
    instance.process (chordAndTraffic (0), 64);  // the host's first block settles its buffers

    const std::int32_t lengths[] { 64, 1, 512, 4096, 4096, 32, 64 };
    int block = 0;
    std::size_t exemptedLocks = 0;

    for (auto length : lengths)
    {
        for (int bypassed = 0; bypassed < 2; ++bypassed)
        {
            instance.setValue ("BYPASS", bypassed == 0 ? 1.0 : 0.0);
            const auto checked = processChecked (instance, chordAndTraffic (++block), length);

            EXPECT_EQ (checked.violations.total(), 0u) << "block of " << length << ": " << checked.violations.describe();
            EXPECT_FALSE (checked.output.empty());
            exemptedLocks += checked.exempted.count (Kind::lock);
        }
    }

    // Proof that the checks reach into the loaded library: the wheel and controller 1 are
    // reported to the host through the framework's notification, whose locks are seen there.
    EXPECT_GT (exemptedLocks, 0u);
}

// From the first block on, with the host's own buffers: runs of strummed notes that all end in
// one block with no input, so that the output is far larger than any input before it.
TEST_F (KestrixInstance, NoBlockAllocatesWhenTheOutputOutgrowsEveryInput)
{
    instance.setValue ("OCTAVE_RANGE", 1.0);
    instance.setValue ("NOTE_LENGTH", 1.0);
    instance.setValue ("KESTRIX", 0.0);

    std::vector<aaxstandin::MidiPacket> chord;
    for (std::uint8_t key = 0; key < 12; ++key)
        chord.push_back (packet (0, { 0x90, key, 100 }));

    std::vector<CheckedBlock> blocks;
    blocks.push_back (processChecked (instance, chord, 64));

    for (const auto runLength : { 95, 94 })
    {
        for (int step = 1; step <= runLength; ++step)
        {
            instance.setValue ("KESTRIX", step / (double) runLength);
            blocks.push_back (processChecked (instance, {}, 64));
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (1600));
        blocks.push_back (processChecked (instance, {}, 64));
        EXPECT_GT (blocks.back().output.size(), 90u);
        instance.setValue ("KESTRIX", 0.0);
    }

    for (const auto& block : blocks)
        EXPECT_EQ (block.violations.total(), 0u) << block.violations.describe();
}

// Dense blocks from the first one on, beyond the room a few thousand bytes give, alternating
// with blocks whose output outgrows them, and a block longer than any before.
TEST_F (KestrixInstance, NoBlockAllocatesWithDenseInputOrALongerBlock)
{
    const auto denseBlock = [] (int numPackets) {
        std::vector<aaxstandin::MidiPacket> packets;
        for (int i = 0; i < numPackets; ++i)
            packets.push_back (packet ((std::uint32_t) i / 64, { 0xb0, 7, (std::uint8_t) (i % 128) }));
        return packets;
    };

    std::vector<aaxstandin::MidiPacket> chord;
    for (std::uint8_t key = 0; key < 12; ++key)
        chord.push_back (packet (0, { 0x90, key, 100 }));

    instance.setValue ("OCTAVE_RANGE", 1.0);
    instance.setValue ("NOTE_LENGTH", 0.0);
    instance.setValue ("KESTRIX", 0.0);

    std::vector<CheckedBlock> blocks;
    blocks.push_back (processChecked (instance, denseBlock (3000), 64));
    blocks.push_back (processChecked (instance, chord, 64));

    for (int step = 1; step <= 40; ++step)
    {
        instance.setValue ("KESTRIX", step / 40.0);
        blocks.push_back (processChecked (instance, denseBlock (step % 2 == 0 ? 3000 : 10), 64));
    }

    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    blocks.push_back (processChecked (instance, denseBlock (4000), 16384));
    blocks.push_back (processChecked (instance, {}, 64));

    for (const auto& block : blocks)
        EXPECT_EQ (block.violations.total(), 0u) << block.violations.describe();
}
