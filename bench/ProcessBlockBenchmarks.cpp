#include "support/AllocationCounter.h"
#include "support/EngineHarness.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
    juce::MidiBuffer bufferOf (const std::vector<Event>& events)
    {
        juce::MidiBuffer buffer;
        for (const auto& e : events)
            buffer.addEvent (e.bytes.data(), (int) e.bytes.size(), e.position);
        return buffer;
    }

    void holdChord (EngineHarness& engine, int keys)
    {
        std::vector<Event> chord;
        for (int i = 0; i < keys; ++i)
            chord.push_back (noteOn (i % 128, 100, 1 + (i / 128) % 16));
        engine.process (chord);
    }

    /** Times processBlock on a copy of the input, the way a host refills its buffer each block,
        and reports the heap allocations made inside processBlock per block. */
    template <typename BeforeBlock>
    void runBlocks (benchmark::State& state, EngineHarness& engine, const juce::MidiBuffer& input, BeforeBlock&& beforeBlock)
    {
        juce::AudioBuffer<float> audio;
        std::size_t allocations = 0;

        for (auto _ : state)
        {
            state.PauseTiming();
            engine.hostBuffer.clear();
            engine.hostBuffer.addEvents (input, 0, -1, 0);
            beforeBlock();
            state.ResumeTiming();

            const ScopedAllocationCounter counter;
            engine.processor.processBlock (audio, engine.hostBuffer);
            allocations += counter.getCount();
        }

        state.counters["allocs/block"] = benchmark::Counter ((double) allocations / (double) state.iterations());
    }
}

// What pausing and resuming the timer costs per iteration; subtract it from the figures below.
static void timerPauseOverhead (benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        state.ResumeTiming();
    }
}
BENCHMARK (timerPauseOverhead);

static void idleBlock (benchmark::State& state)
{
    EngineHarness engine;
    runBlocks (state, engine, {}, [] {});
}
BENCHMARK (idleBlock);

static void strumWithEightHeldNotes (benchmark::State& state)
{
    EngineHarness engine;
    engine.setPlain ("OCTAVE_RANGE", 4.0f);
    holdChord (engine, 8);

    float position = 0.0f;
    runBlocks (state, engine, {}, [&]
    {
        // Every block lands on a new place in the row, so every block strums.
        position = position >= 16000.0f ? 0.0f : position + 520.0f;
        engine.setPlain ("KESTRIX", position);
        engine.advanceMs (3);
    });
}
BENCHMARK (strumWithEightHeldNotes);

static void blockOf256MixedEvents (benchmark::State& state)
{
    EngineHarness engine;
    std::vector<Event> events;

    for (int i = 0; i < 64; ++i)
    {
        events.push_back (noteOn (40 + i % 40, 90, 1, i * 2));
        events.push_back (pitchWheel ((i * 613) % 16384, 1, i * 2));
        events.push_back (controller (1 + (i % 2) * 6, i, 1, i * 2 + 1));
        events.push_back (noteOff (40 + i % 40, 1, i * 2 + 1));
    }

    const auto input = bufferOf (events);
    runBlocks (state, engine, input, [&] { engine.advanceMs (3); });
}
BENCHMARK (blockOf256MixedEvents);

static void blockWith128HeldNotes (benchmark::State& state)
{
    EngineHarness engine;
    engine.setPlain ("OCTAVE_RANGE", 8.0f);
    holdChord (engine, 128);

    float position = 0.0f;
    runBlocks (state, engine, {}, [&]
    {
        position = position >= 16300.0f ? 0.0f : position + 17.0f;
        engine.setPlain ("KESTRIX", position);
        engine.advanceMs (1);
    });
}
BENCHMARK (blockWith128HeldNotes);

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
