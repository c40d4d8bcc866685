// The processor strumming as a host drives it: block by block through its MIDI buffer, with
// parameters set by ID and a clock the test moves.

#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <random>

using namespace kestrix;

namespace
{
using Events = std::vector<Event>;

constexpr auto plate = ParameterSet::plate.id;
constexpr auto octaveRange = ParameterSet::octaveRange.id;
constexpr auto noteLength = ParameterSet::noteLength.id;
constexpr auto strumOnly = ParameterSet::strumOnly.id;
constexpr auto power = ParameterSet::power.id;

/** A harness holding the given keys, pressed in order, with the index already re-based
    at the given plate position. */
struct Held : ProcessorHarness
{
    Held (std::initializer_list<int> keys, int octaves, float startPosition)
    {
        // Both parameters go in ahead of the presses. The block that changes the number of held
        // keys takes its index from the plate as it stands then, so a later moveTo strums only if
        // it lands on another index than startPosition gives.
        setPlain (octaveRange, (float) octaves);
        setPlain (plate, startPosition);

        Events presses;
        for (auto key : keys)
            presses.push_back (noteOn (key));

        process (presses);
    }

    // Moves the plate by parameter, not by wheel, and runs one block without input. The result is
    // all that this block sends, so a note-off that has fallen due shows up in it too.
    Events moveTo (float position)
    {
        setPlain (plate, position);
        return process();
    }
};
}

//==============================================================================
struct RowCase
{
    // Press order, not pitch, fixes the row: 64 then 60 over two octaves gives 64, 60, 76, 72.
    std::vector<int> keys;
    int octaves;
    float position;
    // The index is the whole part of position * (row length - 1) / 16383. Two keys over two
    // octaves make the row 60, 64, 72, 76, so a step is 16383 / 3 = 5461 wide: 5460 still gives
    // index 0, 5461 gives 1, and the last entry is reached at 16383 alone.
    int expectedNote;
};

class RowMapping : public ::testing::TestWithParam<RowCase>
{};

TEST_P (RowMapping, PlatePositionPicksNoteFromPressOrderedRow)
{
    const auto& c = GetParam();
    // Starting from the far end makes the move cross to another index, since landing on the
    // current one sounds nothing. For position 5460 the start is 16383, index 3, and the move to
    // index 0 plays 60.
    const auto start = c.position < 8192.0f ? 16383.0f : 0.0f;

    Held host ({}, c.octaves, start);
    for (auto key : c.keys)
        host.process ({ noteOn (key) });

    EXPECT_EQ (host.moveTo (c.position), Events { noteOn (c.expectedNote) });
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (Boundaries, RowMapping, ::testing::Values (
    RowCase { { 60, 64 }, 2, 0.0f,     60 },
    RowCase { { 60, 64 }, 2, 5460.0f,  60 },
    RowCase { { 60, 64 }, 2, 5461.0f,  64 },
    RowCase { { 60, 64 }, 2, 10921.0f, 64 },
    RowCase { { 60, 64 }, 2, 10922.0f, 72 },
    RowCase { { 60, 64 }, 2, 16382.0f, 72 },
    RowCase { { 60, 64 }, 2, 16383.0f, 76 },
    RowCase { { 64, 60 }, 2, 0.0f,     64 },
    RowCase { { 64, 60 }, 2, 16383.0f, 72 },
    RowCase { { 48, 52, 55 }, 4, 16383.0f, 91 },
    RowCase { { 48 }, 3, 16383.0f, 72 }));
// clang-format on

//==============================================================================
TEST (ProcessorStrumming, NoHeldKeysNeverStrum)
{
    ProcessorHarness host;

    for (auto position : { 0.0f, 16383.0f, 4000.0f })
    {
        host.setPlain (plate, position);
        EXPECT_TRUE (host.process().empty());
    }
}

TEST (ProcessorStrumming, ChangingTheHeldCountOnlyRebasesTheIndex)
{
    Held host ({}, 2, 0.0f);

    // The played key passes through and makes the row 60, 72. Its press re-bases the index at 0,
    // so the move to the top reaches index 1 and strums 72.
    EXPECT_EQ (host.process ({ noteOn (60) }), Events { noteOn (60) });
    EXPECT_EQ (host.moveTo (16383.0f), Events { noteOn (72) });

    // A second key changes the count: re-base at index 3 (76), no strum.
    EXPECT_EQ (host.process ({ noteOn (64) }), Events { noteOn (64) });
    EXPECT_TRUE (host.moveTo (16383.0f).empty());

    // Releasing it re-bases again; moving afterwards strums.
    EXPECT_EQ (host.process ({ noteOff (64) }), Events { noteOff (64) });
    EXPECT_EQ (host.moveTo (0.0f), Events { noteOn (60) });
}

TEST (ProcessorStrumming, OneHeldKeyOverOneOctaveNeverStrums)
{
    // The row has a single entry, so every position maps to index 0 and the index has nowhere to
    // move.
    Held host ({ 60 }, 1, 0.0f);

    for (auto position : { 16383.0f, 0.0f, 9000.0f })
        EXPECT_TRUE (host.moveTo (position).empty());
}

TEST (ProcessorStrumming, NoteAbove127IsSkippedButItsIndexIsKept)
{
    Held host ({ 120 }, 2, 0.0f);

    // The row is 120, 132. Reaching 132 sends nothing, as MIDI notes stop at 127, yet the index
    // must still become 1: were it left at 0, the way back would count as no move and 120 would
    // stay silent.
    EXPECT_TRUE (host.moveTo (16383.0f).empty());
    EXPECT_EQ (host.moveTo (0.0f), Events { noteOn (120) });
}

TEST (ProcessorStrumming, OnlyTheFinalPositionOfABlockSounds)
{
    Held host ({ 60, 64 }, 2, 0.0f);

    // The three wheels stand for indices 1, 2 and 3, so stepping through them would sound 64, 72
    // and 76. The index is worked out once for the block, from the last position.
    EXPECT_EQ (host.process ({ pitchWheel (6000), pitchWheel (11000), pitchWheel (16383) }), Events { noteOn (76) });
}

TEST (ProcessorStrumming, ChangingOctaveRangeWithSameKeysCanStrum)
{
    // At the top of the row 60, 64 the index is 1. With two octaves the same position means index
    // 3, and as the held count is still two there is no re-base: the change counts as a move and
    // sounds 76.
    Held host ({ 60, 64 }, 1, 16383.0f);

    host.setPlain (octaveRange, 2.0f);
    EXPECT_EQ (host.process(), Events { noteOn (76) });
}

TEST (ProcessorStrumming, VelocityComesFromTheSourceKey)
{
    Held host ({}, 2, 16383.0f);
    // Different velocities tell the two sources apart: 76 is key 64 an octave up and must carry
    // its 99.
    host.process ({ noteOn (60, 33), noteOn (64, 99) });

    EXPECT_EQ (host.moveTo (0.0f), Events { noteOn (60, 33) });
    EXPECT_EQ (host.moveTo (16383.0f), Events { noteOn (76, 99) });
}

TEST (ProcessorStrumming, SameKeyTwiceGivesTwoRecordsAndOneReleaseRemovesOne)
{
    Held host ({ 60, 60 }, 1, 0.0f);
    // The row is 60, 60. A move is judged by index and not by pitch, so going from 0 to 1 sounds
    // the same note.
    EXPECT_EQ (host.moveTo (16383.0f), Events { noteOn (60) });
    // Lets the strummed 60 end here. Still sounding, it would be retriggered further down and add
    // a note-off to the expected output.
    host.advanceMs (500);
    host.process();

    host.process ({ noteOff (60) });
    host.process ({ noteOn (64) });

    // One 60 is left, so the row is 60, 64.
    EXPECT_EQ (host.moveTo (0.0f), Events { noteOn (60) });
    EXPECT_EQ (host.moveTo (16383.0f), Events { noteOn (64) });
}

TEST (ProcessorStrumming, NoteOffForAKeyNotHeldRemovesNothing)
{
    Held host ({ 60, 64 }, 1, 0.0f);

    EXPECT_EQ (host.process ({ noteOff (70) }), Events { noteOff (70) });
    EXPECT_EQ (host.moveTo (16383.0f), Events { noteOn (64) });
}

TEST (ProcessorStrumming, NoteOnWithZeroVelocityReleasesAKey)
{
    Held host ({ 60, 64 }, 1, 0.0f);

    // A note-on with velocity 0 is MIDI's other form of note-off. It leaves 60 alone in the row,
    // which then cannot strum.
    host.process ({ noteOn (64, 0) });
    EXPECT_TRUE (host.moveTo (16383.0f).empty());
}

//==============================================================================
TEST (NoteTiming, NoteOffFollowsAfterTheTruncatedNoteLength)
{
    Held host ({ 60, 64 }, 1, 0.0f);
    // The length is cut to whole milliseconds: 765.83 counts as 765, so the note still sounds at
    // 764 and ends one millisecond later.
    host.setPlain (noteLength, 765.83f);

    EXPECT_EQ (host.moveTo (16383.0f), Events { noteOn (64) });

    host.advanceMs (764);
    EXPECT_TRUE (host.process().empty());

    host.advanceMs (1);
    EXPECT_EQ (host.process(), Events { noteOff (64) });
    EXPECT_TRUE (host.process().empty());
}

TEST (NoteTiming, ChangingTheLengthAffectsOnlyLaterNotes)
{
    Held host ({ 60, 64 }, 1, 0.0f);

    host.moveTo (16383.0f);
    // The sounding note keeps the 200 ms it started with. If the length were read when the note
    // ends, 1500 would hold it past the next block.
    host.setPlain (noteLength, 1500.0f);
    host.advanceMs (200);

    EXPECT_EQ (host.process(), Events { noteOff (64) });
}

TEST (NoteTiming, ReturningToASoundingNoteRetriggersIt)
{
    Held host ({ 60, 64 }, 1, 0.0f);

    host.moveTo (16383.0f);
    host.advanceMs (50);
    host.moveTo (0.0f);
    host.advanceMs (50);

    // 64 still sounds, so it is ended before it starts again. In the other order the note-off
    // would silence the new note.
    EXPECT_EQ (host.moveTo (16383.0f), (Events { noteOff (64), noteOn (64) }));

    // 64 restarted at 1100, 60 started at 1050: 60 ends first, 64 only 200 ms after its restart.
    host.advanceMs (150);
    EXPECT_EQ (host.process(), Events { noteOff (60) });
    host.advanceMs (49);
    EXPECT_TRUE (host.process().empty());
    host.advanceMs (1);
    EXPECT_EQ (host.process(), Events { noteOff (64) });
}

TEST (NoteTiming, ExpiredNotesEndLatestStartedFirstBeforeEverythingElse)
{
    Held host ({ 60, 64, 67 }, 1, 0.0f);

    // 8192 * 2 / 16383 is just over 1, so this is index 1 of the three-key row and starts 64, 10
    // ms ahead of 67.
    host.moveTo (8192.0f);
    host.advanceMs (10);
    host.moveTo (16383.0f);
    host.advanceMs (500);

    EXPECT_EQ (host.process ({ controller (7, 90), noteOn (50, 80, 1, 3) }),
               (Events { noteOff (67), noteOff (64), controller (7, 90), noteOn (50, 80, 1, 3) }));
}

TEST (NoteTiming, NoteEndsOnTimeAcrossTheOld32BitWrap)
{
    Held host ({ 60, 64 }, 1, 0.0f);
    // The note starts 50 ms below the largest 32-bit value and is due 150 ms beyond it, so its
    // start plus its length no longer fits in 32 bits.
    host.nowMs = 0xffffffffull - 50;

    host.moveTo (16383.0f);
    host.advanceMs (199);
    EXPECT_TRUE (host.process().empty());
    host.advanceMs (1);
    EXPECT_EQ (host.process(), Events { noteOff (64) });
}

TEST (NoteTiming, PrepareToPlayForgetsSoundingNotesButTheNextBlockEndsThem)
{
    Held host ({ 60, 64, 67 }, 1, 0.0f);
    host.moveTo (9000.0f);
    host.moveTo (16383.0f);

    host.processor.prepareToPlay (44100.0, 256);
    // Preparing a second time, with no block in between, must not lose the note-offs still owed
    // from before the first.
    host.processor.prepareToPlay (48000.0, 512);
    // The clock has not moved, so owed notes do not wait for their 200 ms. Here 64 comes before
    // 67, whereas expired notes end latest first.
    EXPECT_EQ (host.process(), (Events { noteOff (64), noteOff (67) }));
    host.advanceMs (1000);
    EXPECT_TRUE (host.process().empty());

    // The held keys are forgotten too: a new key is the first of a new row.
    EXPECT_EQ (host.process ({ noteOn (50) }), Events { noteOn (50) });
    // The plate still stands at 16383. Had the old keys stayed, the row would be 60, 64, 67, 50,
    // and this move from index 3 to 0 would strum 60.
    EXPECT_TRUE (host.moveTo (0.0f).empty());
}

//==============================================================================
struct ControllerCase
{
    int value;
    float expectedLength;
};

class ModWheel : public ::testing::TestWithParam<ControllerCase>
{};

TEST_P (ModWheel, SetsNoteLengthAndIsConsumed)
{
    ProcessorHarness host;

    // The length runs evenly from 20 to 1500 ms over 127 steps: 64 gives 20 + 1480 * 64 / 127 =
    // 765.83. The third argument is the channel, here 9.
    EXPECT_TRUE (host.process ({ controller (1, GetParam().value, 9) }).empty());
    EXPECT_NEAR (host.getPlain (noteLength), GetParam().expectedLength, 0.005f);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (Values, ModWheel, ::testing::Values (
    ControllerCase { 0, 20.0f },
    ControllerCase { 64, 765.83f },
    ControllerCase { 127, 1500.0f }));
// clang-format on

TEST (MidiInput, OtherControllersAndMessagesPassUnchanged)
{
    ProcessorHarness host;
    // Controller 7, channel pressure, program change, key pressure and a clock message, on several
    // channels: bytes, positions and order must all come out as they went in.
    const Events input { controller (7, 100, 3, 0), { { 0xd2, 0x40 }, 5 }, { { 0xc0, 0x05 }, 6 }, { { 0xa1, 60, 20 }, 7 }, { { 0xf8 }, 8 } };

    EXPECT_EQ (host.process (input), input);
}

struct WheelCase
{
    int value;
    float expectedPlate;
};

class PitchWheel : public ::testing::TestWithParam<WheelCase>
{};

TEST_P (PitchWheel, SetsThePlateAndIsConsumed)
{
    ProcessorHarness host;

    EXPECT_TRUE (host.process ({ pitchWheel (GetParam().value, 12) }).empty());
    EXPECT_FLOAT_EQ (host.getPlain (plate), GetParam().expectedPlate);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (Values, PitchWheel, ::testing::Values (
    WheelCase { 0, 0.0f },
    WheelCase { 8192, 8192.0f },
    WheelCase { 16383, 16383.0f }));
// clang-format on

TEST (ProcessorStrumming, ModWheelTellsTheHostTheUnsnappedNormalisedLength)
{
    ProcessorHarness host;
    auto& noteLengthParameter = *host.processor.parameters.getParameter (noteLength);

    struct Told final : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float value) override { values.push_back (value); }
        void parameterGestureChanged (int, bool) override {}
        std::vector<float> values;
    } told;

    noteLengthParameter.addListener (&told);
    host.process ({ controller (1, 1) });
    noteLengthParameter.removeListener (&told);

    // The host must hear 20 + 1480 / 127, about 31.65 ms, as a fraction of the range, and hear it
    // once. Rounding to the parameter's own step first could give another fraction.
    const auto expected = noteLengthParameter.getNormalisableRange().convertTo0to1 (20.0f + 1480.0f / 127.0f);
    EXPECT_EQ (told.values, std::vector<float> { expected });
}

// Several wheels in one block: the host hears of every step, in the order of the events, and
// the plate's evaluation in that block already sees the last.
TEST (ProcessorStrumming, EveryWheelInABlockIsToldToTheHostInOrder)
{
    Held host ({ 60, 64 }, 1, 0.0f);
    auto& plateParameter = *host.processor.parameters.getParameter (plate);
    auto& noteLengthParameter = *host.processor.parameters.getParameter (noteLength);

    struct Told final : juce::AudioProcessorParameter::Listener
    {
        // One listener serves both parameters, so the index is kept with each value. That makes
        // the order between plate and length part of the check.
        void parameterValueChanged (int index, float value) override { values.push_back ({ index, value }); }
        void parameterGestureChanged (int, bool) override {}
        std::vector<std::pair<int, float>> values;
    } told;

    plateParameter.addListener (&told);
    noteLengthParameter.addListener (&told);
    // The plate goes to the top, back to 100 and to the top again. Between the blocks the index
    // only went from 0 to 1, so a single 64 leaves and the step back sounds no 60.
    const auto output = host.process ({ pitchWheel (16383, 1, 0), controller (1, 127, 1, 2), pitchWheel (100, 1, 3), pitchWheel (16383, 2, 9) });
    plateParameter.removeListener (&told);
    noteLengthParameter.removeListener (&told);

    const auto plateIndex = plateParameter.getParameterIndex(), noteLengthIndex = noteLengthParameter.getParameterIndex();
    const std::vector<std::pair<int, float>> expected { { plateIndex, 1.0f },
                                                        { noteLengthIndex, 1.0f },
                                                        { plateIndex, 100.0f / 16383.0f },
                                                        { plateIndex, 1.0f } };
    EXPECT_EQ (told.values, expected);
    EXPECT_EQ (output, Events { noteOn (64) });
}

// The block goes on with the value a wheel asks for, and the next block reads the value its
// parameter holds: for every wheel value the two are the same to the engine.
TEST (ProcessorStrumming, EveryWheelValueIsTheValueItsParameterThenHolds)
{
    ProcessorHarness host;

    for (int position = 0; position <= ParameterSet::plateMaximum; ++position)
    {
        host.process ({ pitchWheel (position) });
        // Exact equality is meant. A float holds each of these whole numbers exactly, and the trip
        // through the parameter's 0 to 1 range has to come back to the same one.
        ASSERT_EQ (host.getPlain (plate), (float) position);
    }

    for (int value = 0; value < 128; ++value)
    {
        host.process ({ controller (1, value) });
        // Lengths are compared in whole milliseconds, as the engine times notes: value 1 asks for
        // 31.65 and counts as 31.
        ASSERT_EQ ((int) host.getPlain (noteLength), (int) ParameterSet::noteLengthForModWheel (value)) << value;
    }
}

TEST (MidiInput, AnyInputChannelWorksAndStrummedNotesLeaveOnChannelOne)
{
    Held host ({}, 2, 0.0f);

    EXPECT_EQ (host.process ({ noteOn (60, 100, 5), noteOn (64, 90, 16) }), (Events { noteOn (60, 100, 5), noteOn (64, 90, 16) }));
    // 76 takes velocity 90 from key 64 but not its channel 16, nor the wheel's channel 7.
    EXPECT_EQ (host.process ({ pitchWheel (16383, 7) }), Events { noteOn (76, 90, 1) });
    EXPECT_EQ (host.process ({ noteOff (64, 3) }), Events { noteOff (64, 3) });
}

TEST (MidiInput, StrumOnlyDropsPlayedKeysButKeepsEverythingElse)
{
    Held host ({}, 1, 0.0f);
    host.setPlain (strumOnly, 1.0f);

    // The dropped keys are still tracked and make the row 60, 64, which the next move strums.
    EXPECT_EQ (host.process ({ noteOn (60), noteOn (64), controller (64, 127) }), Events { controller (64, 127) });
    EXPECT_EQ (host.moveTo (16383.0f), Events { noteOn (64) });
    // This release is swallowed because the note-on of 60 never left.
    EXPECT_TRUE (host.process ({ noteOff (60) }).empty());
}

TEST (MidiInput, EngineOffPassesEverythingThroughPlusDueNoteOffs)
{
    Held host ({ 60, 64 }, 1, 0.0f);
    host.moveTo (16383.0f);

    host.setPlain (power, 0.0f);
    host.advanceMs (200);

    // While switched off, the wheel and controller 1 are ordinary events: they go out and set
    // nothing, which is why the length is still 200 afterwards.
    const Events input { noteOn (70), controller (1, 0), pitchWheel (0, 1, 4), noteOff (60, 1, 9) };
    Events expected { noteOff (64) };
    expected.insert (expected.end(), input.begin(), input.end());

    EXPECT_EQ (host.process (input), expected);
    EXPECT_FLOAT_EQ (host.getPlain (noteLength), 200.0f);
    EXPECT_TRUE (host.moveTo (0.0f).empty());

    // Keys changed while off were not tracked: the row is still 60, 64.
    host.setPlain (power, 1.0f);
    // The index from before the switch-off, 1, was kept while the plate went to 0, so the first
    // block back sees a move and strums 60.
    EXPECT_EQ (host.process(), Events { noteOn (60) });
    EXPECT_EQ (host.moveTo (16383.0f), Events { noteOn (64) });
}

//==============================================================================
TEST (HostileInput, RandomMidiNeverBreaksTheInvariants)
{
    ProcessorHarness host;
    std::mt19937 random (1234);
    // Positions run from -5, before the block's start, to 600, and data bytes go up to 255 where
    // MIDI allows 127. The fixed seed makes a failing run repeatable.
    std::uniform_int_distribution<int> byte (0, 255), length (1, 4), count (0, 40), position (-5, 600);

    for (int block = 0; block < 3000; ++block)
    {
        Events input;
        for (int i = count (random); --i >= 0;)
        {
            Event event;
            // The top bit makes the first byte a status byte. One to four bytes follow from
            // length, counting this one, so many messages are cut short.
            event.bytes.push_back ((juce::uint8) (0x80 | byte (random)));
            for (int b = length (random); --b > 0;)
                event.bytes.push_back ((juce::uint8) byte (random));
            event.position = position (random);
            input.push_back (event);
        }

        if (block % 7 == 0)
            host.setPlain (plate, (float) (byte (random) * 64));

        host.advanceMs ((juce::uint64) count (random));

        for (const auto& event : host.process (input))
        {
            ASSERT_FALSE (event.bytes.empty());

            // Truncated messages carry no value and pass unchanged; complete ones are consumed.
            if (event.bytes.size() < 3)
                continue;

            const auto kind = event.bytes[0] >> 4;
            ASSERT_NE (kind, 0xe) << "pitch wheel must be consumed";
            ASSERT_FALSE (kind == 0xb && event.bytes[1] == 1) << "controller 1 must be consumed";
        }

        ASSERT_GE (host.getPlain (noteLength), 20.0f);
        ASSERT_LE (host.getPlain (noteLength), 1500.0f);
        ASSERT_GE (host.getPlain (plate), 0.0f);
        ASSERT_LE (host.getPlain (plate), 16383.0f);
    }
}

//==============================================================================
// Each event is read by its status byte. A note event with its key but no velocity releases
// the key and goes out as a complete note-off; any other event too short for its status is dropped.
struct ShortEventCase
{
    const char* name;
    std::vector<juce::uint8> bytes;
    Events expectedOutput;
    bool releasesKey64;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the struct's
// raw bytes.
void PrintTo (const ShortEventCase& c, std::ostream* os) { *os << c.name; }

class ShortEvents : public ::testing::TestWithParam<ShortEventCase>
{};

TEST_P (ShortEvents, AreReadByTheirStatusByte)
{
    Held host ({ 60, 64 }, 1, 0.0f);

    // The event sits at position 3, so the expected output also checks that a completed note-off
    // keeps its place. Half a wheel or controller message must leave both parameters alone.
    EXPECT_EQ (host.process ({ { GetParam().bytes, 3 } }), GetParam().expectedOutput);
    EXPECT_FLOAT_EQ (host.getPlain (plate), 0.0f);
    EXPECT_FLOAT_EQ (host.getPlain (noteLength), 200.0f);

    // With 64 released only 60 is left, and one key over one octave never strums.
    EXPECT_EQ (host.moveTo (16383.0f), GetParam().releasesKey64 ? Events {} : Events { noteOn (64) });
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (MidiInput, ShortEvents, ::testing::Values (
    ShortEventCase { "NoteOffWithoutVelocity", { 0x80, 64 }, { noteOff (64, 1, 3) }, true },
    ShortEventCase { "NoteOnWithoutVelocity", { 0x93, 64 }, { noteOff (64, 4, 3) }, true },
    ShortEventCase { "NoteOnWithoutKey", { 0x90 }, {}, false },
    ShortEventCase { "PitchWheelWithoutMsb", { 0xe0, 0x7f }, {}, false },
    ShortEventCase { "ModWheelWithoutValue", { 0xb0, 1 }, {}, false },
    ShortEventCase { "OtherControllerWithoutValue", { 0xb0, 7 }, {}, false },
    ShortEventCase { "KeyPressureWithoutValue", { 0xa0, 64 }, {}, false },
    ShortEventCase { "ChannelPressureWithoutValue", { 0xd0 }, {}, false },
    ShortEventCase { "QuarterFrameWithoutValue", { 0xf1 }, {}, false },
    ShortEventCase { "SongPositionWithoutMsb", { 0xf2, 0x10 }, {}, false },
    ShortEventCase { "SongSelectWithoutSong", { 0xf3 }, {}, false },
    ShortEventCase { "SongSelect", { 0xf3, 5 }, { { { 0xf3, 5 }, 3 } }, false },
    ShortEventCase { "TuneRequest", { 0xf6 }, { { { 0xf6 }, 3 } }, false },
    ShortEventCase { "SystemRealTime", { 0xf8 }, { { { 0xf8 }, 3 } }, false }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });
// clang-format on

//==============================================================================
// Every note-on that leaves gets its note-off, whatever is switched while the key is down.
TEST (NoHangingNotes, KeysLetThroughKeepTheirNoteOffsWhenStrumOnlyComesOn)
{
    ProcessorHarness host;

    // The same key goes out on two channels. The note-offs owed are told apart by channel, so the
    // release on 2 must not use up the one for 3.
    EXPECT_EQ (host.process ({ noteOn (60, 100, 2), noteOn (60, 100, 3) }), (Events { noteOn (60, 100, 2), noteOn (60, 100, 3) }));
    host.setPlain (strumOnly, 1.0f);

    EXPECT_EQ (host.process ({ noteOff (60, 2) }), Events { noteOff (60, 2) });
    EXPECT_EQ (host.process ({ { { 0x81, 60 }, 0 } }), Events {}) << "the key on channel 2 was released already";
    EXPECT_EQ (host.process ({ noteOn (60, 0, 3) }), Events { noteOn (60, 0, 3) });
}

TEST (NoHangingNotes, KeysLetThroughWhileSwitchedOffKeepTheirNoteOffs)
{
    // There are two ways to be switched off: the power parameter, or the host's bypass with power
    // still on.
    for (const auto hostBypass : { ProcessorHarness::Bypass::none, ProcessorHarness::Bypass::byHost })
    {
        ProcessorHarness host;
        host.setPlain (power, hostBypass == ProcessorHarness::Bypass::none ? 0.0f : 1.0f);

        EXPECT_EQ (host.process ({ noteOn (62) }, hostBypass), Events { noteOn (62) });

        host.setPlain (power, 1.0f);
        host.setPlain (strumOnly, 1.0f);
        // Preparing forgets the held keys, but the record of note-ons let through has to outlast
        // it, or strumOnly would drop the release that follows.
        host.processor.prepareToPlay (48000.0, 512);

        EXPECT_EQ (host.process ({ noteOff (62) }), Events { noteOff (62) });
    }
}

TEST (NoHangingNotes, ReleasesWithoutVelocityGoOutCompleteWhileSwitchedOff)
{
    for (const auto hostBypass : { ProcessorHarness::Bypass::none, ProcessorHarness::Bypass::byHost })
    {
        ProcessorHarness host;
        host.setPlain (power, hostBypass == ProcessorHarness::Bypass::none ? 0.0f : 1.0f);
        host.process ({ noteOn (62) }, hostBypass);

        // Switched off, the input passes as it is except for the two-byte release, which gains its
        // velocity byte and keeps position 5.
        EXPECT_EQ (host.process ({ controller (7, 1), { { 0x80, 62 }, 5 }, { { 0xf8 }, 6 } }, hostBypass),
                   (Events { controller (7, 1), noteOff (62, 1, 5), { { 0xf8 }, 6 } }));
    }
}

TEST (NoHangingNotes, StrummedNotesEndWhileTheHostBypasses)
{
    Held host ({ 60, 64 }, 1, 0.0f);
    EXPECT_EQ (host.moveTo (16383.0f), Events { noteOn (64) });

    host.advanceMs (200);
    const Events input { noteOn (70), pitchWheel (0) };
    Events expected { noteOff (64) };
    expected.insert (expected.end(), input.begin(), input.end());

    EXPECT_EQ (host.process (input, ProcessorHarness::Bypass::byHost), expected);
}

TEST (NoHangingNotes, NotesOwedAtPrepareEndWhileTheHostBypasses)
{
    Held host ({ 60, 64 }, 1, 0.0f);
    host.moveTo (16383.0f);
    host.processor.prepareToPlay (48000.0, 512);

    // No time has passed since 64 began: an owed note ends in the next block, bypassed or not.
    EXPECT_EQ (host.process ({}, ProcessorHarness::Bypass::byHost), Events { noteOff (64) });
}

// A key pressed more often than a 16-bit count holds before any release: every note-on that
// left gets its note-off, whether it left with the engine running or switched off.
TEST (NoHangingNotes, AKeyPressedTensOfThousandsOfTimesGetsEveryNoteOff)
{
    // 5 * 16384 = 81920 presses, above the 65535 a 16-bit count can hold. Such a count would wrap
    // round to 16384 and lose 65536 note-offs.
    constexpr int blocks = 5;
    const Events presses (16384, noteOn (60));
    const Events releases (presses.size(), noteOff (60));

    for (const auto engineOn : { 1.0f, 0.0f })
    {
        ProcessorHarness host;
        host.setPlain (power, engineOn);

        for (int block = 0; block < blocks; ++block)
            ASSERT_EQ (host.process (presses).size(), presses.size());

        host.setPlain (power, 1.0f);
        // With strumOnly on, a release leaves only if its note-on did, so the size of the output
        // measures what was still owed.
        host.setPlain (strumOnly, 1.0f);
        size_t noteOffs = 0;

        // One block more than was pressed: 98304 releases meet 81920 note-ons, and the last 16384
        // must be dropped.
        for (int block = 0; block <= blocks; ++block)
            noteOffs += host.process (releases).size();

        EXPECT_EQ (noteOffs, blocks * presses.size()) << (engineOn > 0.5f ? "let through by the engine" : "passed switched off");
    }
}
