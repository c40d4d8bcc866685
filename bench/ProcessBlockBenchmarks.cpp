#include "support/RealtimeChecker.h"
#include "support/EngineHarness.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
    /** Each scenario runs twice: through processBlock, and through the copy every MIDI effect
        must at least make, so that the difference is what Kestrix itself costs. */
    enum class Measure { processBlock, copyFloor };

    /** The least a MIDI effect does with a block: copy its input events into an output buffer
        and hand that back, as processBlock does when bypassed. MidiBuffer finds each insertion
        point by scanning from the start, so even this grows with the square of the events. */
    class CopyFloor final
    {
    public:
        CopyFloor() { output.ensureSize (StrumEngine::eventsCapacity * 9); }

        void process (juce::MidiBuffer& midi)
        {
            output.clear();
            output.addEvents (midi, 0, -1, 0);
            midi.swapWith (output);
        }

    private:
        juce::MidiBuffer output;
    };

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

    /** Times one block on a copy of the input, the way a host refills its buffer each block,
        and reports the heap allocations made inside the block per block. */
    template <typename BeforeBlock, typename Block>
    void timeBlocks (benchmark::State& state, EngineHarness& engine, const juce::MidiBuffer& input,
                     BeforeBlock& beforeBlock, Block&& block)
    {
        std::size_t allocations = 0;

        for (auto _ : state)
        {
            state.PauseTiming();
            engine.hostBuffer.clear();
            engine.hostBuffer.addEvents (input, 0, -1, 0);
            beforeBlock();
            state.ResumeTiming();

            const realtime::ScopedRealtimeCheck check;
            block();
            allocations += check.violations().count (realtime::Kind::allocation);
        }

        state.counters["allocs/block"] = benchmark::Counter ((double) allocations / (double) state.iterations());
    }

    template <typename BeforeBlock>
    void runBlocks (benchmark::State& state, Measure measure, EngineHarness& engine, const juce::MidiBuffer& input,
                    BeforeBlock&& beforeBlock)
    {
        if (measure == Measure::processBlock)
        {
            juce::AudioBuffer<float> audio;
            timeBlocks (state, engine, input, beforeBlock, [&] { engine.processor.processBlock (audio, engine.hostBuffer); });
        }
        else
        {
            CopyFloor floor;
            timeBlocks (state, engine, input, beforeBlock, [&] { floor.process (engine.hostBuffer); });
        }
    }

    /** Note-ons, pitch wheels, controllers and note-offs in turn, spread over the first span samples. */
    juce::MidiBuffer mixedEvents (int count, int span)
    {
        std::vector<Event> events;

        for (int i = 0; i < count / 4; ++i)
        {
            const auto position = i * span / (count / 4);
            events.push_back (noteOn (40 + i % 40, 90, 1, position));
            events.push_back (pitchWheel ((i * 613) % 16384, 1, position));
            events.push_back (controller (1 + (i % 2) * 6, i % 128, 1, position + 1));
            events.push_back (noteOff (40 + i % 40, 1, position + 1));
        }

        return bufferOf (events);
    }
}

#define KESTRIX_BLOCK_BENCHMARK(scenario)                                \
    BENCHMARK_CAPTURE (scenario, processBlock, Measure::processBlock);   \
    BENCHMARK_CAPTURE (scenario, copyFloor, Measure::copyFloor)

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

static void idleBlock (benchmark::State& state, Measure measure)
{
    EngineHarness engine;
    runBlocks (state, measure, engine, {}, [] {});
}
KESTRIX_BLOCK_BENCHMARK (idleBlock);

/** Holds a chord and moves the plate by one step per block, wrapping back to the start. */
static void strumSweep (benchmark::State& state, Measure measure, float octaves, int numKeys,
                        float step, float wrapAt, juce::uint64 msPerBlock)
{
    EngineHarness engine;
    engine.setPlain ("OCTAVE_RANGE", octaves);
    holdChord (engine, numKeys);

    float position = 0.0f;
    runBlocks (state, measure, engine, {}, [&]
    {
        position = position >= wrapAt ? 0.0f : position + step;
        engine.setPlain ("KESTRIX", position);
        engine.advanceMs (msPerBlock);
    });
}

static void strumWithEightHeldNotes (benchmark::State& state, Measure measure)
{
    // Every block lands on a new place in the row, so every block strums.
    strumSweep (state, measure, 4.0f, 8, 520.0f, 16000.0f, 3);
}
KESTRIX_BLOCK_BENCHMARK (strumWithEightHeldNotes);

static void blockOf256MixedEvents (benchmark::State& state, Measure measure)
{
    EngineHarness engine;
    const auto input = mixedEvents (256, 128);
    runBlocks (state, measure, engine, input, [&] { engine.advanceMs (3); });
}
KESTRIX_BLOCK_BENCHMARK (blockOf256MixedEvents);

static void blockOf10000MixedEvents (benchmark::State& state, Measure measure)
{
    EngineHarness engine;
    const auto input = mixedEvents (10000, 510);
    runBlocks (state, measure, engine, input, [&] { engine.advanceMs (3); });
}
KESTRIX_BLOCK_BENCHMARK (blockOf10000MixedEvents);

static void blockWith128HeldNotes (benchmark::State& state, Measure measure)
{
    strumSweep (state, measure, 8.0f, 128, 17.0f, 16300.0f, 1);
}
KESTRIX_BLOCK_BENCHMARK (blockWith128HeldNotes);

// Every key of every channel held: the longest row the held-note list is sized for.
static void strumWithEveryKeyOfEveryChannelHeld (benchmark::State& state, Measure measure)
{
    // One octave keeps every note of the row playable; a step of 9 moves at least one place.
    strumSweep (state, measure, 1.0f, 16 * 128, 9.0f, 16370.0f, 1);
}
KESTRIX_BLOCK_BENCHMARK (strumWithEveryKeyOfEveryChannelHeld);

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
