#include "support/RealtimeChecker.h"
#include "support/ProcessorHarness.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include "MidiBufferWriter.h"

using namespace kestrix;

namespace
{
/** Each scenario runs through processBlock and through two copies that any MIDI effect pays
    at least: the input's events copied in order into reserved storage with no search for
    where each goes (the linear floor), and the same copy through the framework's addEvent,
    which scans the buffer from its start for every event. */
enum class Measure
{
    processBlock,
    linearFloor,
    addEventFloor
};

class CopyFloor final
{
public:
    explicit CopyFloor (Measure measureToUse) : measure (measureToUse)
    {
        output.ensureSize (StrumEngine::eventsCapacity * 9);
    }

    void process (juce::MidiBuffer& midi)
    {
        if (measure == Measure::linearFloor)
        {
            MidiBufferWriter writer (output);

            for (const auto event : midi)
                writer.append (event);
        }
        else
        {
            output.clear();
            output.addEvents (midi, 0, -1, 0);
        }

        midi.swapWith (output);
    }

private:
    Measure measure;
    juce::MidiBuffer output;
};

juce::MidiBuffer bufferOf (const std::vector<Event>& events)
{
    juce::MidiBuffer buffer;
    fill (buffer, events);
    return buffer;
}

void holdChord (ProcessorHarness& host, int keys)
{
    std::vector<Event> chord;
    for (int i = 0; i < keys; ++i)
        chord.push_back (noteOn (i % 128, 100, 1 + (i / 128) % 16));
    host.process (chord);
}

/** Times one block on a copy of the input, the way a host refills its buffer each block,
    and reports the heap allocations made inside the block per block. */
template <typename BeforeBlock, typename Block>
void timeBlocks (benchmark::State& state, ProcessorHarness& host, const juce::MidiBuffer& input,
                 BeforeBlock& beforeBlock, Block&& block)
{
    std::size_t allocations = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        host.midiBuffer.data.clearQuick();
        host.midiBuffer.data.addArray (input.data);
        beforeBlock();
        state.ResumeTiming();

        const realtime::ScopedRealtimeCheck check;
        block();
        allocations += check.violations().count (realtime::Kind::allocation);
    }

    state.counters["allocs/block"] = benchmark::Counter ((double) allocations / (double) state.iterations());
}

template <typename BeforeBlock>
void runBlocks (benchmark::State& state, Measure measure, ProcessorHarness& host, const juce::MidiBuffer& input,
                BeforeBlock&& beforeBlock)
{
    if (measure == Measure::processBlock)
    {
        juce::AudioBuffer<float> audio;
        timeBlocks (state, host, input, beforeBlock, [&] { host.processor.processBlock (audio, host.midiBuffer); });
    }
    else
    {
        CopyFloor floor (measure);
        timeBlocks (state, host, input, beforeBlock, [&] { floor.process (host.midiBuffer); });
    }
}

/** Note-ons, pitch wheels, controllers and note-offs in turn, spread over the first span
    samples. With wheels, half the events are parameter changes that the framework announces. */
juce::MidiBuffer mixedEvents (int count, int span, bool withWheels = true)
{
    std::vector<Event> events;

    for (int i = 0; i < count; ++i)
    {
        const auto position = i * span / count;
        const auto round = i / 4;

        // clang-format off
            switch (i % 4)
            {
                case 0:  events.push_back (noteOn (40 + round % 40, 90, 1, position)); break;
                case 1:  events.push_back (withWheels ? pitchWheel ((round * 613) % 16384, 1, position)
                                                      : controller (10, round % 128, 1, position)); break;
                case 2:  events.push_back (controller (withWheels ? 1 + (round % 2) * 6 : 7, round % 128, 1, position)); break;
                default: events.push_back (noteOff (40 + round % 40, 1, position)); break;
            }
        // clang-format on
    }

    return bufferOf (events);
}
}

#define KESTRIX_BLOCK_BENCHMARK(scenario)                           \
 BENCHMARK_CAPTURE (scenario, processBlock, Measure::processBlock); \
 BENCHMARK_CAPTURE (scenario, linearFloor, Measure::linearFloor);   \
 BENCHMARK_CAPTURE (scenario, addEventFloor, Measure::addEventFloor)

#define KESTRIX_EVENT_COUNT_BENCHMARK(scenario)                                           \
 BENCHMARK_CAPTURE (scenario, processBlock, Measure::processBlock)->KESTRIX_EVENT_COUNTS; \
 BENCHMARK_CAPTURE (scenario, linearFloor, Measure::linearFloor)->KESTRIX_EVENT_COUNTS;   \
 BENCHMARK_CAPTURE (scenario, addEventFloor, Measure::addEventFloor)->KESTRIX_EVENT_COUNTS

#define KESTRIX_EVENT_COUNTS Arg (1)->Arg (16)->Arg (256)->Arg (1000)->Arg (10000)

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
    ProcessorHarness host;
    runBlocks (state, measure, host, {}, [] {});
}
KESTRIX_BLOCK_BENCHMARK (idleBlock);

/** Holds a chord and moves the plate by one step per block, wrapping back to the start. */
static void strumSweep (benchmark::State& state, Measure measure, float octaves, int numKeys,
                        float step, float wrapAt, juce::uint64 msPerBlock)
{
    ProcessorHarness host;
    host.setPlain (ParameterSet::octaveRange.id, octaves);
    holdChord (host, numKeys);

    float position = 0.0f;
    runBlocks (state, measure, host, {}, [&] {
        position = position >= wrapAt ? 0.0f : position + step;
        host.setPlain (ParameterSet::plate.id, position);
        host.advanceMs (msPerBlock);
    });
}

static void strumWithEightHeldNotes (benchmark::State& state, Measure measure)
{
    // Every block lands on a new place in the row, so every block strums.
    strumSweep (state, measure, 4.0f, 8, 520.0f, 16000.0f, 3);
}
KESTRIX_BLOCK_BENCHMARK (strumWithEightHeldNotes);

/** A block of mixed events, as many as the benchmark's argument, over 510 samples. */
static void blockOfMixedEvents (benchmark::State& state, Measure measure)
{
    ProcessorHarness host;
    const auto input = mixedEvents ((int) state.range (0), 510);
    runBlocks (state, measure, host, input, [&] { host.advanceMs (3); });
}
KESTRIX_EVENT_COUNT_BENCHMARK (blockOfMixedEvents);

/** The same blocks with other controllers in place of the wheels: the engine's own cost per event. */
static void blockOfNoteAndControllerEvents (benchmark::State& state, Measure measure)
{
    ProcessorHarness host;
    const auto input = mixedEvents ((int) state.range (0), 510, false);
    runBlocks (state, measure, host, input, [&] { host.advanceMs (3); });
}
KESTRIX_EVENT_COUNT_BENCHMARK (blockOfNoteAndControllerEvents);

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

/** What a block of 16,384 key events is chosen to do to the held-note list. */
enum class KeyBlock
{
    releasesWithNothingHeld,        // the ordinary block
    releasesOfAKeyNotHeld,          // the list full at its cap
    releasesAndPressesOfTheNewest,  // the list full, the key's only record at its end
    pressesPastTheCap               // the list full, each press pushing out the oldest
};

static void blockOfKeyEvents (benchmark::State& state, KeyBlock kind)
{
    constexpr int numEvents = (int) StrumEngine::eventsCapacity;
    ProcessorHarness host;

    if (kind != KeyBlock::releasesWithNothingHeld)
    {
        // Keys 0 to 126 over every channel, and key 127 pressed last, once.
        std::vector<Event> chord;
        for (int i = 0; i < (int) StrumEngine::heldNotesCapacity - 1; ++i)
            chord.push_back (noteOn (i % 127, 100, 1 + (i / 127) % 16));
        chord.push_back (noteOn (127));
        host.process (chord);
    }

    std::vector<Event> events;
    for (int i = 0; i < numEvents; ++i)
    {
        const auto position = i * 510 / numEvents;

        if (kind == KeyBlock::pressesPastTheCap)
            events.push_back (noteOn (i % 128, 90, 1 + (i / 128) % 16, position));
        else if (kind == KeyBlock::releasesAndPressesOfTheNewest)
            events.push_back (i % 2 == 0 ? noteOff (127, 1, position) : noteOn (127, 90, 1, position));
        else
            events.push_back (noteOff (127, 2, position));
    }

    runBlocks (state, Measure::processBlock, host, bufferOf (events), [&] { host.advanceMs (3); });
}
BENCHMARK_CAPTURE (blockOfKeyEvents, releasesWithNothingHeld, KeyBlock::releasesWithNothingHeld);
BENCHMARK_CAPTURE (blockOfKeyEvents, releasesOfAKeyNotHeld, KeyBlock::releasesOfAKeyNotHeld);
BENCHMARK_CAPTURE (blockOfKeyEvents, releasesAndPressesOfTheNewest, KeyBlock::releasesAndPressesOfTheNewest);
BENCHMARK_CAPTURE (blockOfKeyEvents, pressesPastTheCap, KeyBlock::pressesPastTheCap);

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
