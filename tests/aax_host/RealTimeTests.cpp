#include "InstanceFixture.h"

using namespace host;
using realtime::Kind;

namespace
{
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
    instance.process (chordAndTraffic (0), 64);   // the host's first block settles its buffers

    const std::int32_t lengths[] { 64, 1, 512, 4096, 4096, 32, 64 };
    int block = 0;
    std::size_t exemptedLocks = 0;

    for (auto length : lengths)
    {
        for (int bypassed = 0; bypassed < 2; ++bypassed)
        {
            instance.setValue ("BYPASS", bypassed == 0 ? 1.0 : 0.0);
            const auto checked = instance.processChecked (chordAndTraffic (++block), length);

            EXPECT_EQ (checked.violations.total(), 0u) << "block of " << length << ": " << checked.violations.describe();
            EXPECT_FALSE (checked.output.empty());
            exemptedLocks += checked.exempted.count (Kind::lock);
        }
    }

    // Proof that the checks reach into the loaded library: the wheel and controller 1 are
    // reported to the host through the framework's notification, whose locks are seen there.
    EXPECT_GT (exemptedLocks, 0u);
}
