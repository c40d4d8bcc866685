/*
 * Runs the processor's block callback, and the setters of its parameters, while a checker counts
 * the allocations, frees, locks and blocking calls of the current thread. The first two tests
 * prove the counting itself, with known calls and a second thread. The others build their MIDI
 * before the check opens and expect no violations from the call. Findings under an exemption are
 * counted apart and judged on their own. Some tests run unjudged blocks first, since the buffers
 * swapped between host and processor have to grow before they can be reused.
 */
#include "support/RealtimeChecker.h"
#include "support/ProcessorHarness.h"

#include "support/RealtimeExemption.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <mutex>
#include <thread>

using namespace kestrix;

using realtime::Kind;
using realtime::ScopedRealtimeCheck;

namespace
{
// Building a buffer allocates, so the tests do it ahead of the check. addEvent copies the bytes
// and sorts by position; events at the same position keep their order.
juce::MidiBuffer bufferOf (const std::vector<Event>& events)
{
    juce::MidiBuffer buffer;
    for (const auto& e : events)
        buffer.addEvent (e.bytes.data(), (int) e.bytes.size(), e.position);
    return buffer;
}

/** Runs one block under the real-time check, the way a host hands its buffer over. */
struct CheckedBlock
{
    // Copies the input in, runs the block and keeps the findings for later. The copy comes before
    // the check opens, so any growth it causes is not counted. The audio buffer has no channels or
    // samples, as only MIDI matters here.
    CheckedBlock (ProcessorHarness& host, const juce::MidiBuffer& input)
    {
        juce::AudioBuffer<float> audio;
        host.midiBuffer.clear();
        // The -1 sets no end, so the whole input is taken, at unchanged positions.
        host.midiBuffer.addEvents (input, 0, -1, 0);

        const ScopedRealtimeCheck check;
        host.processor.processBlock (audio, host.midiBuffer);
        violations = check.violations();
        exempted = check.exempted();
    }

    realtime::Findings violations, exempted;
};

std::vector<Event> fullChord()
{
    std::vector<Event> chord;
    // Velocity runs from 1 to 127 and starts over at 1 for key 127. It must not reach 0, which
    // would turn the press into a release.
    for (int i = 0; i < 128; ++i)
        chord.push_back (noteOn (i, 1 + i % 127, 1 + i % 16, i));
    return chord;
}

std::vector<Event> wheelAndControllerTraffic()
{
    std::vector<Event> traffic;
    for (int i = 0; i < 64; ++i)
    {
        // The wheel climbs in steps of 997 and wraps within its 14 bits: i = 16 gives 15952, i =
        // 17 gives 16949 - 16384 = 565.
        traffic.push_back (pitchWheel ((i * 997) % 16384, 1, i));
        traffic.push_back (controller (1, i * 2, 1, i));
        traffic.push_back (controller (7, i, 1, i));
        traffic.push_back ({ { 0xd0, (juce::uint8) i }, i });
    }
    return traffic;
}

std::vector<Event> hostileTraffic()
{
    std::vector<Event> events;
    // clang-format off
        const juce::uint8 shapes[][3] { { 0x90, 0x80, 0x80 }, { 0xe0, 0xff, 0xff }, { 0xb0, 0x01, 0xff },
                                        { 0x80, 0x7f, 0x7f }, { 0x9f, 0x00, 0x00 }, { 0xf8, 0, 0 } };
    // clang-format on

    for (int i = 0; i < 96; ++i)
    {
        const auto& shape = shapes[i % 6];
        // The zeros after 0xf8 only fill the table's width: MidiBuffer takes the length from the
        // status byte and stores one byte.
        events.push_back ({ { shape[0], shape[1], shape[2] }, i });
        // i stays below 96, so it is a valid data byte inside the SysEx message.
        events.push_back ({ { 0xf0, 0x7e, (juce::uint8) i, 0xf7 }, i });
        events.push_back ({ { 0xc3 }, i });
    }
    return events;
}
}

TEST (RealTimeCheck, SeesEveryKindOfBlockingWork)
{
    std::mutex mutex;
    juce::CriticalSection criticalSection;
    const ScopedRealtimeCheck check;

    // The volatile pointers keep the compiler from removing an allocation whose memory is never
    // used.
    void* volatile fromMalloc = malloc (16);
    void* volatile fromCalloc = calloc (2, 8);
    free (fromMalloc);
    free (fromCalloc);
    {
        const std::lock_guard<std::mutex> lock (mutex);
    }
    {
        const juce::ScopedLock lock (criticalSection);
    }
    {
        const juce::ScopedTryLock lock (criticalSection);
    }
    usleep (1);
    // Descriptor -1 is invalid, so the call fails and writes nothing, but it still counts as a
    // blocking call.
    EXPECT_EQ (write (-1, "", 0), -1);

    const auto& found = check.violations();
    EXPECT_EQ (found.count (Kind::allocation), 2u);
    EXPECT_EQ (found.count (Kind::deallocation), 2u);
    EXPECT_EQ (found.count (Kind::lock), 2u) << "a try-lock never waits";
    EXPECT_EQ (found.count (Kind::blockingCall), 2u);
    EXPECT_TRUE (found.contains ("pthread_mutex_lock") && found.contains ("usleep") && found.contains ("write"));
}

TEST (RealTimeCheck, CountsExemptedCallsApartAndOnlyOnTheCheckedThread)
{
    std::atomic<bool> checking { false }, allocated { false };
    // The thread is created before the check opens, because starting one can allocate on this
    // thread.
    std::thread other ([&] {
        while (! checking)
        {}
        void* volatile block = malloc (8);
        free (block);
        allocated = true;
    });

    const ScopedRealtimeCheck check;
    checking = true;
    // Spins until the other thread has allocated with the check open. Waiting on an atomic adds no
    // lock or blocking call here.
    while (! allocated)
    {}

    {
        const ScopedRealtimeExemption exemption ("test");
        void* volatile block = malloc (8);
        free (block);
    }

    other.join();

    EXPECT_EQ (check.violations().count (Kind::allocation), 0u);
    EXPECT_EQ (check.exempted().count (Kind::allocation), 1u);
    EXPECT_STREQ (check.lastExemptionReason(), "test");
}

TEST (RealTime, ProcessBlockNeverBlocksWithAFullChordAndBusyOrHostileTraffic)
{
    ProcessorHarness host;
    // 128 keys over 8 octaves make a row of 1024 entries, many of them above 127.
    host.setPlain (ParameterSet::octaveRange.id, 8.0f);

    const auto chord = bufferOf (fullChord());
    const auto traffic = bufferOf (wheelAndControllerTraffic());
    const auto hostile = bufferOf (hostileTraffic());
    const juce::MidiBuffer empty;

    std::vector<Event> releaseEvents;
    for (int i = 0; i < 128; ++i)
        releaseEvents.push_back (noteOff (i, 1, i));
    const auto releases = bufferOf (releaseEvents);

    // The first pass lets the two swapped buffers settle; from then on nothing may block.
    for (int pass = 0; pass < 2; ++pass)
    {
        const bool settled = pass == 1;
        std::vector<CheckedBlock> blocks;

        // The vector may grow here without being counted, since the check lives only inside
        // CheckedBlock's constructor.
        const auto run = [&] (const juce::MidiBuffer& input) { blocks.emplace_back (host, input); };

        run (chord);

        for (int block = 0; block < 200; ++block)
        {
            host.advanceMs (7);
            run (block % 3 == 0 ? traffic : (block % 3 == 1 ? hostile : empty));
        }

        host.setPlain (ParameterSet::strumOnly.id, 1.0f);
        run (traffic);
        host.setPlain (ParameterSet::power.id, 0.0f);
        run (hostile);
        // Both switches go back to their earlier state, so the second pass runs under the same
        // settings as the first.
        host.setPlain (ParameterSet::power.id, 1.0f);
        host.setPlain (ParameterSet::strumOnly.id, 0.0f);
        run (releases);
        host.processor.prepareToPlay (48000.0, 512);
        run (chord);

        if (! settled)
            continue;

        // The second block carried the wheel and controller 1: that is where the exemption is.
        EXPECT_GT (blocks[1].exempted.count (Kind::lock), 0u);

        for (const auto& block : blocks)
        {
            EXPECT_EQ (block.violations.total(), 0u) << block.violations.describe();

            // With no editor open, the framework's notification of a MIDI-driven parameter change
            // takes listener locks and nothing else.
            EXPECT_EQ (block.exempted.total(), block.exempted.count (Kind::lock)) << block.exempted.describe();
        }
    }
}

TEST (RealTime, ProcessBlockNeverBlocksAtTheLargestBlockItReservesRoomFor)
{
    ProcessorHarness host;
    std::vector<Event> events;

    // Four events are added per round, so the count ends at the capacity or up to three above it.
    // i / 8 puts 32 events on each position.
    for (int i = 0; (size_t) events.size() < StrumEngine::eventsCapacity; ++i)
    {
        events.push_back (noteOn (40 + i % 40, 90, 1, i / 8));
        events.push_back (controller (7, i % 128, 1, i / 8));
        events.push_back (pitchWheel ((i * 613) % 16384, 1, i / 8));
        events.push_back (noteOff (40 + i % 40, 1, i / 8));
    }

    juce::MidiBuffer input;
    fill (input, events);

    // The first two blocks let the two swapped buffers grow to the block's size.
    for (int block = 0; block < 3; ++block)
    {
        // processBlock leaves its output in this buffer, so each block starts from a fresh copy of
        // the input.
        host.midiBuffer = input;
        host.advanceMs (3);
        juce::AudioBuffer<float> audio;

        const ScopedRealtimeCheck check;
        host.processor.processBlock (audio, host.midiBuffer);

        if (block == 2)
        {
            EXPECT_EQ (check.violations().total(), 0u) << check.violations().describe();
        }
    }
}

// The largest block it reserves room for, plus note-offs that fall due in it: the output then
// holds more than the input, and the host's buffer is only as large as that input.
TEST (RealTime, ProcessBlockNeverAllocatesWhenNoteOffsFallDueInTheLargestBlock)
{
    ProcessorHarness host;
    host.setPlain (ParameterSet::plate.id, 0.0f);
    host.process ({ noteOn (60), noteOn (64) });
    host.setPlain (ParameterSet::plate.id, 16383.0f);
    // Without a note sounding by now, no note-off would fall due below and the test would prove
    // nothing.
    ASSERT_FALSE (host.process().empty());

    std::vector<Event> events;
    for (int i = 0; events.size() < StrumEngine::eventsCapacity; ++i)
        events.push_back (controller (7, i % 128, 1, i / 8));

    juce::MidiBuffer input;
    fill (input, events);

    for (int block = 0; block < 3; ++block)
    {
        host.midiBuffer = input;
        // 5000 ms is beyond the longest note length, 1500, so the note-off falls into the first
        // block. That block is judged like the rest, with no warm-up.
        host.advanceMs (5000);
        juce::AudioBuffer<float> audio;

        const ScopedRealtimeCheck check;
        host.processor.processBlock (audio, host.midiBuffer);
        EXPECT_EQ (check.violations().total(), 0u) << "block " << block << ": " << check.violations().describe();
    }
}

// A host may set any value from its own real-time thread, non-finite ones included.
TEST (RealTime, SettingAnyParameterToAnyValueNeverBlocks)
{
    PitchStrumProcessor processor;
    const float values[] { 0.0f, 0.5f, 1.0f, -1.0f, 2.0f, std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() };

    for (auto* parameter : processor.getParameters())
    {
        for (const auto value : values)
        {
            // A new check for each value ties a failure to one parameter and one value.
            const ScopedRealtimeCheck check;
            parameter->setValue (value);
            EXPECT_EQ (check.violations().total(), 0u) << parameter->getName (64) << " set to " << value << ": "
                                                       << check.violations().describe();
        }
    }
}

// A host may hand its blocks two buffers in turn, each of which once held less than the block's
// output: the output then still goes into them without allocating, however much larger it is.
TEST (RealTime, ProcessBlockNeverAllocatesWhenTheHostTakesTurnsWithTwoBuffers)
{
    // The clock stands still at 1000, and no key is pressed, so the output is the completed
    // releases alone.
    PitchStrumProcessor processor ([] { return (juce::uint64) 1000; });
    juce::AudioBuffer<float> audio;
    std::array<juce::MidiBuffer, 2> hostBuffers;

    // Key releases without their velocity go out completed, so the output outgrows the input.
    const auto fillWithReleases = [] (juce::MidiBuffer& buffer, int count) {
        buffer.clear();
        for (int i = 0; i < count; ++i)
        {
            const juce::uint8 release[] { 0x80, (juce::uint8) (i % 128) };
            buffer.addEvent (release, (int) sizeof (release), i);
        }
    };

    // One small block per buffer gives each the history the test needs: room for far less than
    // what comes later.
    for (auto& buffer : hostBuffers)
    {
        fillWithReleases (buffer, 1);
        processor.processBlock (audio, buffer);
    }

    for (int block = 0; block < 4; ++block)
    {
        auto& buffer = hostBuffers[(size_t) block % hostBuffers.size()];
        // 2000 releases of two bytes come back with three bytes each, 6000 for 4000. Filling comes
        // before the check, so the input's own growth is not counted.
        fillWithReleases (buffer, 2000);

        const ScopedRealtimeCheck check;
        processor.processBlock (audio, buffer);
        const auto violations = check.violations();

        EXPECT_EQ (violations.total(), 0u) << "block " << block << ": " << violations.describe();
        EXPECT_EQ (buffer.getNumEvents(), 2000) << block;
    }
}
