#include "StrumClock.h"

#include <cmath>

namespace kestrix
{
StrumClock::StrumClock (WallClock wallClockToUse)
    : wallClock (std::move (wallClockToUse)),
      lastWallReading (wallClock()),
      latest (lastWallReading)
{
}

void StrumClock::prepare (double sampleRate) noexcept
{
    if (! (sampleRate >= 1.0 && sampleRate <= (double) highestSampleRate))
        return;

    const auto newSamplesPerSecond = (juce::uint64) std::llround (sampleRate);

    // The samples counted so far keep the rate they were processed at. The part of a second
    // not yet in the origin carries over at the new rate: a host may prepare between blocks
    // shorter than a millisecond, and dropping it then would stop the time.
    if (offline)
    {
        countOfflineBlock();
        samplesCounted = samplesCounted * newSamplesPerSecond / samplesPerSecond;
    }

    samplesPerSecond = newSamplesPerSecond;
}

void StrumClock::startBlock (bool renderingOffline, int numSamples) noexcept
{
    if (renderingOffline != offline)
        switchTo (renderingOffline);
    else if (offline)
        countOfflineBlock();

    currentBlockLength = offline ? (juce::uint64) juce::jmax (0, numSamples) : 0;
}

void StrumClock::switchTo (bool renderingOffline) noexcept
{
    if (renderingOffline)
    {
        offlineOrigin = readWallClock();
        samplesCounted = 0;
    }
    else
    {
        // Back in real time, the wall clock moves on from the time the render reached.
        countOfflineBlock();
        lastWallReading = wallClock();
    }

    offline = renderingOffline;
}

juce::uint64 StrumClock::now() noexcept
{
    return offline ? latest : readWallClock();
}

juce::uint64 StrumClock::readWallClock() noexcept
{
    // Only the wall clock's steps count, so a time carried over from a render stays, and a
    // wall clock stepping back holds the time rather than moving it back.
    const auto reading = wallClock();

    if (reading > lastWallReading)
        latest += reading - lastWallReading;

    lastWallReading = reading;
    return latest;
}

void StrumClock::countOfflineBlock() noexcept
{
    samplesCounted += currentBlockLength;
    currentBlockLength = 0;

    offlineOrigin += 1000 * (samplesCounted / samplesPerSecond);
    samplesCounted %= samplesPerSecond;

    latest = juce::jmax (latest, offlineOrigin + samplesCounted * 1000 / samplesPerSecond);
}
}
