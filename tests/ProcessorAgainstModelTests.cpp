// The processor, engine and output writing together, run beside the reference model on random
// streams: every output byte, position and order must match, and once every key is released and
// the longest note has run out, every note-on that left has had its note-off.

#include "support/StrumModel.h"
#include "ParameterSet.h"

#include <gtest/gtest.h>

#include <random>

using namespace kestrix;

namespace
{
using Events = std::vector<Event>;

class RandomStream
{
public:
    explicit RandomStream (unsigned seed) : random (seed) {}

    int between (int lowest, int highest) { return std::uniform_int_distribution<int> (lowest, highest) (random); }
    bool chance (double probability) { return std::bernoulli_distribution (probability) (random); }

    Events block (bool flood)
    {
        const auto count = flood ? 200 : (chance (0.05) ? between (20, 120) : between (0, 8));
        std::vector<int> positions;

        for (int i = 0; i < count; ++i)
            positions.push_back (chance (0.03) ? between (-4, -1) : (chance (0.3) ? 0 : between (0, 511)));

        std::sort (positions.begin(), positions.end());

        Events events;
        for (auto position : positions)
            events.push_back (flood ? noteOn (between (0, 127), between (1, 127), between (1, 16), position)
                                    : anyEvent (position));
        return events;
    }

private:
    int key() { return chance (0.1) ? between (110, 127) : between (48, 72); }
    int channel() { return between (1, 16); }

    Event cutShort (int position)
    {
        const auto status = (juce::uint8) ((0x8 + between (0, 6)) << 4 | between (0, 15));
        return chance (0.1) ? Event { { status }, position } : Event { { status, (juce::uint8) key() }, position };
    }

    Event anyEvent (int position)
    {
        // clang-format off
            switch (between (0, 11))
            {
                case 0: case 1: case 2: return noteOn (key(), chance (0.1) ? 0 : between (1, 127), channel(), position);
                case 3: case 4:         return noteOff (key(), channel(), position);
                case 5:                 return controller (1, between (0, 127), channel(), position);
                case 6:                 return controller (between (0, 127), between (0, 127), channel(), position);
                case 7:                 return pitchWheel (between (0, 16383), channel(), position);
                case 8:                 return { { (juce::uint8) (0xc0 | between (0, 15)), (juce::uint8) between (0, 127) }, position };
                case 9:                 return cutShort (position);
                case 10:                return { { 0xf8 }, position };
                default:
                {
                    Event sysex { { 0xf0 }, position };
                    for (int i = between (0, 6); i > 0; --i)
                        sysex.bytes.push_back ((juce::uint8) between (0, 127));
                    sysex.bytes.push_back (0xf7);
                    return sysex;
                }
            }
        // clang-format on
    }

    std::mt19937 random;
};

/** Changes a parameter between blocks, as a host or the editor would, on both sides. */
void changeSomeParameter (RandomStream& stream, ProcessorHarness& host, StrumModel& model)
{
    const auto hundredths = [&] (int lowest, int highest) { return (float) stream.between (lowest * 100, highest * 100) / 100.0f; };

    switch (stream.between (0, 9))
    {
        case 0: host.setPlain (ParameterSet::octaveRange.id, model.values.octaveRange = (float) stream.between (1, 8)); break;
        case 1: host.setPlain (ParameterSet::strumOnly.id, model.values.strumOnly = (float) stream.between (0, 1)); break;
        case 2: host.setPlain (ParameterSet::power.id, model.values.bypass = stream.chance (0.8) ? 1.0f : 0.0f); break;
        case 3: host.setPlain (ParameterSet::noteLength.id, model.values.noteLength = (float) stream.between (20, 1500)); break;
        default: host.setPlain (ParameterSet::plate.id, model.values.plate = hundredths (0, 16383)); break;
    }
}

/** The processor and the model side by side, with every note that leaves them tracked. */
struct SideBySide
{
    /** Runs one block on both; false when their outputs differ. */
    bool process (const Events& input, bool hostBypassed, std::string& explanation)
    {
        const auto expected = hostBypassed ? model.processBypassed (input, host.nowMs) : model.process (input, host.nowMs);
        const auto actual = host.process (input, hostBypassed ? ProcessorHarness::Bypass::byHost : ProcessorHarness::Bypass::none);
        played.take (input);
        sounding.take (actual);

        if (actual == expected)
            return true;

        explanation = ::testing::PrintToString (input) + "\n gave " + ::testing::PrintToString (actual)
                    + "\n model " + ::testing::PrintToString (expected);
        return false;
    }

    ProcessorHarness host;
    StrumModel model;
    OpenNotes played, sounding;
};

/** Runs one random stream, then releases every key and waits past the longest note; returns
    the first block whose outputs differ or that leaves a note sounding at the end, or -1. */
int firstDifference (unsigned seed, int numBlocks, std::string& explanation)
{
    RandomStream stream (seed);
    SideBySide both;
    const auto floods = stream.chance (0.02);
    auto hostBypassed = false;

    for (int block = 0; block < numBlocks; ++block)
    {
        if (stream.chance (0.6))
            changeSomeParameter (stream, both.host, both.model);

        if (stream.chance (0.02))
        {
            both.host.processor.prepareToPlay (48000.0, 512);
            both.model.prepare();
        }

        if (stream.chance (0.05))
            hostBypassed = ! hostBypassed;

        both.host.advanceMs ((juce::uint64) (stream.chance (0.2) ? stream.between (0, 1600) : stream.between (0, 40)));

        if (! both.process (stream.block (floods), hostBypassed, explanation))
            return block;
    }

    if (! both.process (both.played.releases (stream.between (0, 511)), hostBypassed, explanation))
        return numBlocks;

    // Keys released while switched off stay in the row, so the first block that evaluates
    // the plate again may strum once; the block after the longest note ends that note too.
    const auto finallyBypassed = stream.chance (0.5);

    for (int block = numBlocks + 1; block <= numBlocks + 2; ++block)
    {
        both.host.advanceMs (1500);

        if (! both.process ({}, finallyBypassed, explanation))
            return block;
    }

    explanation = "left sounding:" + both.sounding.describe();
    return both.sounding.describe().empty() ? -1 : numBlocks + 2;
}
}

TEST (ProcessorAgainstModel, ThousandsOfRandomStreamsMatchByteForByteAndLeaveNoNoteSounding)
{
    for (unsigned seed = 1; seed <= 4000; ++seed)
    {
        std::string explanation;
        const auto block = firstDifference (seed, 40, explanation);
        ASSERT_EQ (block, -1) << "seed " << seed << ": " << explanation;
    }
}
