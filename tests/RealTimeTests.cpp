#include "support/AllocationCounter.h"
#include "support/EngineHarness.h"

#include <gtest/gtest.h>

namespace
{
    /** Runs one block and returns how many heap allocations it made on this thread. */
    std::size_t allocationsDuring (EngineHarness& engine, const juce::MidiBuffer& input)
    {
        juce::AudioBuffer<float> audio;
        engine.hostBuffer.clear();
        engine.hostBuffer.addEvents (input, 0, -1, 0);

        const ScopedAllocationCounter counter;
        engine.processor.processBlock (audio, engine.hostBuffer);
        return counter.getCount();
    }

    juce::MidiBuffer bufferOf (const std::vector<Event>& events)
    {
        juce::MidiBuffer buffer;
        for (const auto& e : events)
            buffer.addEvent (e.bytes.data(), (int) e.bytes.size(), e.position);
        return buffer;
    }
}

TEST (RealTime, CounterSeesAllocationsThatBypassOperatorNew)
{
    const ScopedAllocationCounter counter;
    void* volatile fromMalloc = malloc (16);
    void* volatile fromCalloc = calloc (2, 8);
    free (fromMalloc);
    free (fromCalloc);
    EXPECT_EQ (counter.getCount(), 2u);
}

TEST (RealTime, ProcessBlockNeverAllocatesWithAFullChordAndBusyTraffic)
{
    EngineHarness engine;
    engine.setPlain ("OCTAVE_RANGE", 8.0f);

    std::vector<Event> chord;
    for (int i = 0; i < 128; ++i)
        chord.push_back (noteOn (i, 1 + i % 127, 1 + i % 16, i));

    std::vector<Event> traffic;
    for (int i = 0; i < 64; ++i)
    {
        traffic.push_back (pitchWheel ((i * 997) % 16384, 1, i));
        traffic.push_back (controller (1, i * 2, 1, i));
        traffic.push_back (controller (7, i, 1, i));
        traffic.push_back ({ { 0xd0, (juce::uint8) i }, i });
    }

    const auto chordBuffer = bufferOf (chord);
    const auto trafficBuffer = bufferOf (traffic);
    const juce::MidiBuffer empty;

    // The first pass lets the two swapped buffers settle; from then on nothing may allocate.
    for (int pass = 0; pass < 2; ++pass)
    {
        const bool settled = pass == 1;
        const auto check = [&] (std::size_t allocations)
        {
            if (settled)
            {
                EXPECT_EQ (allocations, 0u);
            }
        };

        check (allocationsDuring (engine, chordBuffer));

        for (int block = 0; block < 200; ++block)
        {
            engine.advanceMs (7);
            check (allocationsDuring (engine, block % 3 == 0 ? trafficBuffer : empty));
        }

        engine.setPlain ("STRUM_ONLY", 1.0f);
        check (allocationsDuring (engine, trafficBuffer));
        engine.setPlain ("BYPASS", 0.0f);
        check (allocationsDuring (engine, trafficBuffer));
        engine.setPlain ("BYPASS", 1.0f);
        engine.setPlain ("STRUM_ONLY", 0.0f);

        std::vector<Event> releases;
        for (int i = 0; i < 128; ++i)
            releases.push_back (noteOff (i, 1, i));
        check (allocationsDuring (engine, bufferOf (releases)));
    }
}
