// The processor while a host renders offline (export, bounce, freeze): note lengths count the
// samples processed, so a render holds the notes that playback holds, however fast it runs.

#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrix;

namespace
{
using Events = std::vector<Event>;

bool isNoteOff (const Event& e) { return (e.bytes[0] & 0xf0) == 0x80; }

/** A processor holding C4 and E4 over one octave, with blocks of one length. */
struct TwoKeys : ProcessorHarness
{
    TwoKeys (double sampleRate, int blockLength, float noteLengthMs)
    {
        processor.prepareToPlay (sampleRate, blockLength);
        setBlockLength (blockLength);
        setPlain (ParameterSet::octaveRange.id, 1.0f);
        setPlain (ParameterSet::noteLength.id, noteLengthMs);
        setPlain (ParameterSet::plate.id, 0.0f);
        process ({ noteOn (60), noteOn (64) });
    }

    /** Strikes E4 in this block. */
    void strike()
    {
        setPlain (ParameterSet::plate.id, 16383.0f);
        ASSERT_EQ (process(), Events { noteOn (64) });
    }

    /** Runs blocks, the wall clock moving by wallStepMs before each, until E4's note-off;
        the number of blocks after the strike it ended in, or -1. Any further note-off fails. */
    int blocksUntilNoteOff (int mostBlocks, juce::uint64 wallStepMs)
    {
        auto endedIn = -1;

        for (int block = 1; block <= mostBlocks; ++block)
        {
            advanceMs (wallStepMs);

            for (const auto& e : process())
            {
                EXPECT_TRUE (isNoteOff (e) && e.bytes[1] == 64 && endedIn < 0) << e << " in block " << block;
                endedIn = block;
            }
        }

        return endedIn;
    }
};

struct RenderCase
{
    double sampleRate;
    int blockLength;
    float noteLengthMs;
    juce::uint64 wallMsPerBlock;
};

std::ostream& operator<< (std::ostream& out, const RenderCase& c)
{
    return out << c.sampleRate << " Hz, blocks of " << c.blockLength << ", " << c.noteLengthMs << " ms, wall " << c.wallMsPerBlock << " ms a block";
}
}

class RenderedNote : public ::testing::TestWithParam<RenderCase>
{};

TEST_P (RenderedNote, EndsAfterItsLengthInSamplesRoundedUpToTheNextBlock)
{
    const auto& c = GetParam();
    TwoKeys host (c.sampleRate, c.blockLength, c.noteLengthMs);
    host.processor.setNonRealtime (true);

    // A few blocks into the render, so the strike falls between two whole milliseconds.
    for (int block = 0; block < 3; ++block)
        host.process();

    host.strike();

    // The note length counts whole milliseconds.
    const auto lengthInSamples = std::floor (c.noteLengthMs) * c.sampleRate / 1000.0;
    const auto oneMsInSamples = c.sampleRate / 1000.0;
    const auto mostBlocks = (int) (lengthInSamples / c.blockLength) + 3;
    const auto endedIn = host.blocksUntilNoteOff (mostBlocks, c.wallMsPerBlock);

    // The first block that starts at or after the length, or one that starts in the last
    // millisecond before it, as the clock counts whole milliseconds.
    ASSERT_GT (endedIn, 0);
    EXPECT_LT ((endedIn - 1) * c.blockLength, lengthInSamples);
    EXPECT_GE (endedIn * c.blockLength, lengthInSamples - oneMsInSamples);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (Renders, RenderedNote, ::testing::Values (
    RenderCase { 48000.0,  256,  200.0f,  0 },     // as fast as blocks come
    RenderCase { 44100.0,  512,  20.0f,   0 },
    RenderCase { 96000.0,  64,   1500.0f, 0 },
    RenderCase { 48000.0,  1,    20.0f,   0 },
    RenderCase { 192000.0, 4096, 765.83f, 1 },     // about 20 times real time
    RenderCase { 48000.0,  64,   200.0f,  50 }));  // much slower than real time
// clang-format on

//==============================================================================
TEST (RenderedNote, ASwitchMidNoteEndsItOnTheClockThatRunsThen)
{
    // Blocks of 10 ms: 50 ms of the wall clock, then the other 150 ms in samples.
    {
        TwoKeys host (48000.0, 480, 200.0f);
        host.strike();
        EXPECT_EQ (host.blocksUntilNoteOff (5, 10), -1);

        // The render's first block starts at the time reached, the next 150 ms later.
        host.processor.setNonRealtime (true);
        EXPECT_EQ (host.blocksUntilNoteOff (20, 0), 16);
    }

    // 50 ms in samples, then the other 150 ms of the wall clock.
    {
        TwoKeys host (48000.0, 480, 200.0f);
        host.processor.setNonRealtime (true);
        host.strike();
        EXPECT_EQ (host.blocksUntilNoteOff (4, 0), -1);

        host.processor.setNonRealtime (false);
        EXPECT_EQ (host.blocksUntilNoteOff (1, 0), -1);
        host.advanceMs (149);
        EXPECT_EQ (host.blocksUntilNoteOff (1, 0), -1);
        EXPECT_EQ (host.blocksUntilNoteOff (1, 1), 1);
    }
}

TEST (RenderedNote, BypassedBlocksCountTheirSamplesToo)
{
    TwoKeys host (48000.0, 480, 200.0f);
    host.processor.setNonRealtime (true);
    host.strike();

    for (int block = 1; block < 20; ++block)
        EXPECT_TRUE (host.process ({}, ProcessorHarness::Bypass::byHost).empty()) << block;

    EXPECT_EQ (host.process ({}, ProcessorHarness::Bypass::byHost), Events { noteOff (64) });
}
