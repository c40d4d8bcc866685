/*
 * Tests an instance whose calls come twice, too early, again after uninitialize, or from two
 * threads at once. A second controller counts the packets it receives, which shows whether the
 * plug-in is talking to it or to the fixture's own host.
 */
#include "InstanceFixture.h"

#include <atomic>
#include <thread>

using namespace host;
namespace result = aaxstandin::result;

namespace
{
/** A second host controller: counts the packets it is sent, by field. */
struct CountingController final : aaxstandin::HostController
{
    double getSampleRate() const override { return 96000.0; }
    void postPacket (std::int32_t field, const void*, std::uint32_t) override { ++packets[field]; }
    void touchParameter (const char*) override {}
    void releaseParameter (const char*) override {}
    void parameterValuePublished (const char*, double) override {}

    std::map<std::int32_t, int> packets;
};
}

TEST_F (KestrixInstance, ASecondInitializeIsRefusedAndRegistersNothing)
{
    CountingController other;

    EXPECT_EQ (instance.parameters().initialize (&other), result::alreadyInitialised);
    // Registering again would raise the count above six.
    EXPECT_EQ (instance.parameters().getNumParameters(), 6);

    instance.setValue ("MasterBypassID", 1.0);
    EXPECT_EQ (instance.bypassPort(), 1);
    EXPECT_TRUE (other.packets.empty());
}

TEST_F (KestrixInstance, InitializeAfterUninitializeKeepsOneSetOfParameters)
{
    auto& p = instance.parameters();
    CountingController other;

    for (int round = 0; round < 3; ++round)
    {
        // The fixture has already initialised the instance, so every round can begin by undoing
        // that.
        ASSERT_EQ (p.uninitialize(), result::ok);
        ASSERT_EQ (p.initialize (&other), result::ok);
    }

    EXPECT_EQ (p.getNumParameters(), 6);

    // Drops whatever arrived during the rounds, so that the single packet expected below comes
    // from the value set here.
    other.packets.clear();
    p.setParameterValue ("MasterBypassID", 1.0);
    EXPECT_EQ (other.packets, (std::map<std::int32_t, int> { { field::bypass, 1 } }));

    instance.setValue ("KESTRIX", 0.9);
    EXPECT_FALSE (instance.process ({ packet (0, { 0x90, 60, 100 }) }, 64).empty());
}

TEST (KestrixLifecycle, BlocksBeforeInitializeAreSkipped)
{
    Instance early { kestrixInstanceCalls(), Instance::Start::uninitialised };
    const std::vector<aaxstandin::MidiPacket> noteOn { packet (0, { 0x90, 60, 100 }) };

    EXPECT_TRUE (early.process (noteOn, 64).empty());
    ASSERT_EQ (early.initialize(), result::ok);
    // The skipped block must not spoil the instance: the same note gives one packet once it is
    // initialised.
    EXPECT_EQ (early.process (noteOn, 64).size(), 1u);
}

TEST_F (KestrixInstance, HostQueriesMayOverlapProcessingOfGrowingBlocks)
{
    std::atomic<bool> processing { true };
    std::int32_t preparedFlag = 0;
    int numQueries = 0;

    std::thread audio ([&] {
        // Runs 512 blocks, each 16 samples longer than the last. The remainder keeps the note
        // number within a MIDI data byte.
        for (std::int32_t length = 16; length <= 8192; length += 16)
            instance.process ({ packet (0, { 0x90, (std::uint8_t) (length % 128), 100 }) }, length);

        processing = false;
    });

    // The second condition guarantees one query even if the audio thread finishes before the first
    // test of the flag.
    while (processing || numQueries == 0)
    {
        // The answer goes into a local variable, not into the context's own field that the running
        // blocks use.
        ASSERT_EQ (instance.parameters().resetFieldData (field::preparedFlag, &preparedFlag, sizeof (preparedFlag)), result::ok);
        EXPECT_EQ (preparedFlag, 1);
        ++numQueries;
    }

    audio.join();
}
