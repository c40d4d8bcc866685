// The engine on its own, without a processor: plain values in, its own output out.

#include "HeldNoteList.h"
#include "StrumEngine.h"
#include "support/MidiEvents.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace kestrix;

namespace
{
using Events = std::vector<Event>;

struct BareEngine
{
    Events process (const Events& input, StrumEngine::LiveValues values)
    {
        fill (buffer, input);
        engine.process (buffer, values, clock);

        Events output;
        for (const auto& e : engine.output())
            output.push_back ({ { e.data, e.data + e.numBytes }, e.samplePosition });
        return output;
    }

    StrumEngine engine;
    juce::uint64 nowMs = 0;
    StrumEngine::MillisecondClock clock = [this] { return nowMs; };
    juce::MidiBuffer buffer;
};

std::vector<int> noteNumbersOf (const HeldNoteList& list)
{
    std::vector<int> notes;
    for (size_t i = 0; i < list.size(); ++i)
        notes.push_back (list.at (i).noteNumber);
    return notes;
}
}

// By the parameter's name: two copies of one name need not share an address (they do not on Windows).
std::vector<std::pair<std::string, float>> changesOf (const StrumEngine& engine)
{
    std::vector<std::pair<std::string, float>> changes;
    for (const auto& change : engine.parameterChanges())
        changes.push_back ({ change.parameter->id, change.plainValue });
    return changes;
}

// Each wheel asks for its change, in the order of the events, and the block goes on with the
// last value asked for: the plate's end plays 64, and the mod wheel's 20 ms length counts.
TEST (StrumEngine, WheelsAskForEveryChangeInOrderAndTheBlockGoesOnWithTheLast)
{
    BareEngine bare;
    StrumEngine::LiveValues values;
    values.octaveRange = 1.0f;
    values.platePosition = 0.0f;

    bare.process ({ noteOn (60), noteOn (64) }, values);

    const Events wheels { pitchWheel (100), controller (1, 127), pitchWheel (16383), controller (1, 0) };
    EXPECT_EQ (bare.process (wheels, values), Events { noteOn (64) });

    const std::vector<std::pair<std::string, float>> expected { { ParameterSet::plate.id, 100.0f },
                                                                { ParameterSet::noteLength.id, 1500.0f },
                                                                { ParameterSet::plate.id, 16383.0f },
                                                                { ParameterSet::noteLength.id, 20.0f } };
    EXPECT_EQ (changesOf (bare.engine), expected);

    // Its owner made the changes; the next block brings their values.
    values.platePosition = 16383.0f;
    values.noteLengthMs = 20.0f;
    bare.nowMs = 19;
    EXPECT_TRUE (bare.process ({}, values).empty());
    EXPECT_TRUE (changesOf (bare.engine).empty()) << "a block without wheels asks for nothing";

    bare.nowMs = 20;
    EXPECT_EQ (bare.process ({}, values), Events { noteOff (64) });
}

TEST (StrumEngine, SwitchedOffItLeavesTheInputToPassThroughAfterTheDueNoteOffs)
{
    BareEngine bare;
    StrumEngine::LiveValues values;
    values.octaveRange = 1.0f;
    values.platePosition = 0.0f;

    bare.process ({ noteOn (60), noteOn (64) }, values);
    values.platePosition = 16383.0f;
    bare.process ({}, values);

    values.engineOn = 0.0f;
    bare.nowMs = 5000;

    EXPECT_EQ (bare.process ({ noteOn (70) }, values), Events { noteOff (64) });
    EXPECT_TRUE (bare.engine.passesInputThrough());
}

// A shell that stops without another block takes every note-off owed, once: a note forgotten
// by a reset, each key let through, and a key pressed a thousand times no more than the cap.
TEST (StrumEngine, OwedNoteOffsAreTakenOnceAndAKeyPressedWithoutEndGetsNoMoreThanTheCap)
{
    BareEngine bare;
    StrumEngine::LiveValues values;
    values.octaveRange = 1.0f;
    values.platePosition = 0.0f;

    bare.process ({ noteOn (60), noteOn (64, 100, 3) }, values);
    values.platePosition = 16383.0f;
    ASSERT_EQ (bare.process ({}, values), Events { noteOn (64) });
    bare.process (Events (1000, noteOn (67, 100, 2)), values);
    bare.engine.reset();

    juce::MidiBuffer noteOffs;
    bare.engine.takeOwedNoteOffs (noteOffs);

    std::map<std::vector<juce::uint8>, size_t> counts;
    for (const auto event : noteOffs)
    {
        EXPECT_EQ (event.samplePosition, 0);
        ++counts[{ event.data, event.data + event.numBytes }];
    }

    const std::map<std::vector<juce::uint8>, size_t> expected { { { 0x80, 64, 0 }, 1 },
                                                                { { 0x82, 64, 0 }, 1 },
                                                                { { 0x81, 67, 0 }, StrumEngine::maximumNoteOffsForOneKey },
                                                                { { 0x80, 60, 0 }, 1 } };
    EXPECT_EQ (counts, expected) << "the strummed 64 and the key 60 leave on channel 1";

    noteOffs.clear();
    bare.engine.takeOwedNoteOffs (noteOffs);
    EXPECT_TRUE (noteOffs.isEmpty());
    EXPECT_TRUE (bare.process ({}, values).empty());
    EXPECT_TRUE (bare.engine.isQuiet());
}

//==============================================================================
TEST (HeldNoteList, KeepsPressOrderAndReleasesTheFirstMatchingRecord)
{
    HeldNoteList list;

    for (auto note : { 64, 60, 64, 67, 60, 200 })
        list.append ({ note, 100 });

    list.releaseFirst (60);
    list.releaseFirst (64);
    list.releaseFirst (61);
    EXPECT_EQ (noteNumbersOf (list), (std::vector<int> { 64, 67, 60, 200 }));

    list.append ({ 60, 1 });
    list.releaseFirst (60);
    list.releaseFirst (200);
    EXPECT_EQ (noteNumbersOf (list), (std::vector<int> { 64, 67, 60 }));
    EXPECT_EQ (list.at (2).velocity, 1);
}

TEST (HeldNoteList, APressAtTheCapPushesOutTheOldestRecord)
{
    HeldNoteList list;

    for (size_t i = 0; i < HeldNoteList::capacity + 2; ++i)
        list.append ({ (int) (i % 128), 100 });

    ASSERT_EQ (list.size(), HeldNoteList::capacity);
    EXPECT_EQ (list.at (0).noteNumber, 2);
    EXPECT_EQ (list.at (HeldNoteList::capacity - 1).noteNumber, 1);

    // The oldest record of 2 went with the others; its next one is released now.
    list.releaseFirst (2);
    EXPECT_EQ (list.at (0).noteNumber, 3);
    EXPECT_EQ (list.size(), HeldNoteList::capacity - 1);
}
