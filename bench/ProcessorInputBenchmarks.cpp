// The processor's own ways in from outside, each at size n and 10 n: the performance report
// prints the ratio of the two, which stays near 10 for a cost linear in the input.

#include "ParameterSet.h"
#include "StrictXml.h"
#include "support/ProcessorHarness.h"
#include "support/StateDocuments.h"

#include <benchmark/benchmark.h>

#include <random>

using namespace kestrix;

namespace
{
/** A state of about the given size: the five parameters and as many extra children as the
    markup limit allows, their text sharing the rest. */
juce::MemoryBlock stateOfSize (size_t bytes)
{
    constexpr int extraChildren = 400;
    const std::string text (bytes / extraChildren, 'x');
    std::string xml = "<Parameters>";

    for (const auto* definition : ParameterSet::all)
        xml += std::string ("<PARAM id=\"") + definition->id + "\" value=\"" + std::to_string (definition->defaultValue) + "\"/>";

    for (int i = 0; i < extraChildren; ++i)
        xml += "<NOTE text=\"" + text + "\"/>";

    return blobOf (xml + "</Parameters>");
}

/** A state refused for carrying too many attributes on one element. */
juce::MemoryBlock stateWithAttributes (int count)
{
    std::string xml = "<Parameters><PARAM id=\"KESTRIX\" value=\"5.0\"";
    for (int i = 0; i < count; ++i)
        xml += " a" + std::to_string (i) + "=\"1\"";
    return blobOf (xml + "/></Parameters>");
}

void restore (benchmark::State& state, const juce::MemoryBlock& blob)
{
    PitchStrumProcessor processor;

    for (auto _ : state)
        processor.setStateInformation (blob.getData(), (int) blob.getSize());

    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) blob.getSize());
}
}

static void stateRestore (benchmark::State& state)
{
    restore (state, stateOfSize ((size_t) state.range (0)));
}
BENCHMARK (stateRestore)->Name ("Input/StateRestore")->Arg (20000)->Arg (200000)->Unit (benchmark::kMicrosecond);

static void stateRestoreRefused (benchmark::State& state)
{
    restore (state, stateWithAttributes ((int) state.range (0)));
}
BENCHMARK (stateRestoreRefused)->Name ("Input/StateWithManyAttributes")->Arg (2000)->Arg (20000)->Unit (benchmark::kMicrosecond);

// The documents that made the framework's parser quadratic behind the old guard, at 0.2 and 0.8 MB.
static void stateWithUnknownEntity (benchmark::State& state)
{
    restore (state, blobOf (unknownEntityDocument ((size_t) state.range (0))));
}
BENCHMARK (stateWithUnknownEntity)->Name ("Input/StateWithUnknownEntity")->Arg (200000)->Arg (800000)->Unit (benchmark::kMicrosecond);

static void stateWithQuoteInComment (benchmark::State& state)
{
    restore (state, blobOf (quoteInCommentDocument ((size_t) state.range (0))));
}
BENCHMARK (stateWithQuoteInComment)->Name ("Input/StateWithQuoteInComment")->Arg (200000)->Arg (800000)->Unit (benchmark::kMicrosecond);

// Their well-formed twin, an attribute of entities, read by the strict reader with a budget as
// large as the document: the parser's own cost where the budget does not cut it short.
static void strictReaderEntities (benchmark::State& state)
{
    std::string text = "<Parameters a=\"";
    while (text.size() < (size_t) state.range (0))
        text += "&amp;";
    text += "\"/>";

    const XmlBudget everything { text.size(), 1, 1, 2, 1 };

    for (auto _ : state)
        benchmark::DoNotOptimize (parseXmlStrictly (text.data(), text.size(), everything));

    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) text.size());
}
BENCHMARK (strictReaderEntities)->Name ("Input/StrictReaderEntities")->Arg (200000)->Arg (800000)->Unit (benchmark::kMicrosecond);

/** Host writes of any value, NaN and infinities among them, spread over the five parameters. */
static void hostParameterWrites (benchmark::State& state)
{
    PitchStrumProcessor processor;
    std::mt19937 random (5);
    std::uniform_real_distribution<float> anyValue (-2.0f, 3.0f);
    std::vector<float> values ((size_t) state.range (0));

    for (size_t i = 0; i < values.size(); ++i)
        values[i] = i % 7 == 0 ? std::numeric_limits<float>::quiet_NaN() : (i % 11 == 0 ? std::numeric_limits<float>::infinity() : anyValue (random));

    const auto& list = processor.getParameters();

    for (auto _ : state)
        for (size_t i = 0; i < values.size(); ++i)
            list.getUnchecked ((int) (i % 5))->setValueNotifyingHost (values[i]);
}
BENCHMARK (hostParameterWrites)->Name ("Input/HostParameterWrites")->Arg (1000)->Arg (10000)->Unit (benchmark::kMicrosecond);

/** One block of n mixed events through processBlock. */
static void midiBlock (benchmark::State& state)
{
    ProcessorHarness host;
    std::vector<Event> events;

    for (int i = 0; i < (int) state.range (0); ++i)
    {
        const auto position = i * 510 / (int) state.range (0);
        events.push_back (i % 3 == 0 ? noteOn (40 + i % 40, 90, 1 + i % 16, position)
                                     : (i % 3 == 1 ? pitchWheel ((i * 613) % 16384, 1, position) : noteOff (40 + i % 40, 1, position)));
    }

    juce::MidiBuffer input;
    fill (input, events);
    juce::AudioBuffer<float> audio;

    for (auto _ : state)
    {
        state.PauseTiming();
        host.midiBuffer.data.clearQuick();
        host.midiBuffer.data.addArray (input.data);
        host.advanceMs (3);
        state.ResumeTiming();

        host.processor.processBlock (audio, host.midiBuffer);
    }
}
BENCHMARK (midiBlock)->Name ("Input/MidiBlock")->Arg (1000)->Arg (10000)->Unit (benchmark::kMicrosecond);
