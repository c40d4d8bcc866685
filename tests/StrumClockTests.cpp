// The engine's clock on its own: the wall clock in real time, the samples processed offline.

#include "StrumClock.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

using namespace kestrix;

namespace
{
struct ClockOnWall
{
    juce::uint64 wallMs = 5000;
    StrumClock clock { [this] { return wallMs; } };

    /** Starts blocks offline, the wall clock moving by wallStepMs after each. */
    void render (juce::uint64 numBlocks, int blockLength, juce::uint64 wallStepMs = 0)
    {
        for (juce::uint64 i = 0; i < numBlocks; ++i)
        {
            clock.startBlock (true, blockLength);
            wallMs += wallStepMs;
        }
    }
};
}

TEST (StrumClock, InRealTimeItIsTheWallClock)
{
    ClockOnWall c;

    for (const juce::uint64 step : { 0ull, 1ull, 7ull, 300ull, 0xffffffffull })
    {
        c.wallMs += step;
        c.clock.startBlock (false, 256);
        EXPECT_EQ (c.clock.now(), c.wallMs);
    }
}

//==============================================================================
struct RenderCase
{
    double sampleRate;
    int blockLength;
    juce::uint64 numBlocks;
    juce::uint64 expectedMs;
};

class OfflineTime : public ::testing::TestWithParam<RenderCase>
{};

TEST_P (OfflineTime, CountsTheSamplesProcessedWhateverTheWallClockDoes)
{
    const auto& c = GetParam();

    for (const juce::uint64 wallStepMs : { 0ull, 1ull, 1000ull })
    {
        ClockOnWall clock;
        clock.clock.prepare (c.sampleRate);
        clock.render (1, c.blockLength, wallStepMs);
        const auto origin = clock.clock.now();
        EXPECT_EQ (origin, 5000u);

        clock.render (c.numBlocks, c.blockLength, wallStepMs);
        EXPECT_EQ (clock.clock.now() - origin, c.expectedMs) << "wall step " << wallStepMs;
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (Renders, OfflineTime, ::testing::Values (
    RenderCase { 48000.0,  256,                                   375,       2000 },
    RenderCase { 44100.0,  512,                                   10,        116 },   // 116.1 ms
    RenderCase { 96000.0,  64,                                    3,         2 },
    RenderCase { 1.0,      1,                                     3,         3000 },
    RenderCase { 192000.0, 4096,                                  4050000,   86400000 },  // a day
    RenderCase { 1.0e9,    std::numeric_limits<int>::max(),       100000,    214748364 }));
// clang-format on

//==============================================================================
TEST (StrumClock, SwitchingCarriesOnFromTheTimeReached)
{
    ClockOnWall c;
    c.clock.prepare (48000.0);
    c.clock.startBlock (false, 480);
    EXPECT_EQ (c.clock.now(), 5000u);

    // Ten times faster than real time: a hundred blocks of 10 ms in 100 ms of the wall.
    c.wallMs = 5010;
    c.render (100, 480, 1);
    EXPECT_EQ (c.clock.now(), 6000u);

    // Back in real time from the end of the render, whatever the wall clock says.
    c.clock.startBlock (false, 480);
    EXPECT_EQ (c.clock.now(), 6010u);
    c.wallMs += 25;
    EXPECT_EQ (c.clock.now(), 6035u);

    // Slower than real time: two blocks of 10 ms take two seconds of the wall.
    c.render (2, 480, 1000);
    EXPECT_EQ (c.clock.now(), 6045u);
    c.clock.startBlock (false, 480);
    EXPECT_EQ (c.clock.now(), 6055u);
    c.wallMs += 5;
    EXPECT_EQ (c.clock.now(), 6060u);
}

TEST (StrumClock, NeverMovesBackwardsWhateverTheHostAndTheWallClockDo)
{
    ClockOnWall c;
    c.wallMs = 1000000000;
    std::mt19937 random (20261215);
    auto previous = c.clock.now();

    for (int i = 0; i < 100000; ++i)
    {
        switch (random() % 4)
        {
            case 0: c.clock.prepare ((double) (random() % 200000)); break;
            case 1: c.wallMs = c.wallMs - 50 + random() % 100; break;
            default: c.clock.startBlock (random() % 2 == 0, (int) (random() % 9000) - 100); break;
        }

        const auto now = c.clock.now();
        ASSERT_GE (now, previous) << "step " << i;
        previous = now;
    }
}

TEST (StrumClock, ARateChangeCountsEachBlockAtItsOwnRate)
{
    ClockOnWall c;
    c.clock.prepare (48000.0);
    c.render (1, 24000);
    c.clock.prepare (96000.0);
    c.render (1, 48000);
    c.render (1, 0);
    EXPECT_EQ (c.clock.now(), 6000u);
}

TEST (StrumClock, HostileRatesAndBlockLengthsCountNothingAmiss)
{
    constexpr auto infinity = std::numeric_limits<double>::infinity();
    ClockOnWall c;
    c.clock.prepare (48000.0);

    for (const auto rate : { std::numeric_limits<double>::quiet_NaN(), infinity, -infinity, 0.0, 0.5, -48000.0, 2.0e9, 1.0e300 })
        c.clock.prepare (rate);

    c.render (10, -5);
    c.render (10, std::numeric_limits<int>::min());
    EXPECT_EQ (c.clock.now(), 5000u);

    c.render (3, 24000);
    EXPECT_EQ (c.clock.now(), 6000u);
}

TEST (StrumClock, AHostPreparingBetweenShortBlocksStillMovesTheTimeOn)
{
    // Each 32-sample block is less than a millisecond; preparing again must not drop it.
    ClockOnWall c;
    c.clock.prepare (48000.0);

    for (int i = 0; i < 1500; ++i)
    {
        c.render (1, 32);
        c.clock.prepare (48000.0);
    }

    c.render (1, 0);
    EXPECT_EQ (c.clock.now(), 6000u);
}
