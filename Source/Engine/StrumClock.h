#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace kestrix
{
//==============================================================================
/**
    The strum engine's milliseconds. While the host plays in real time they follow the wall
    clock; while it renders offline (faster or slower than real time) they follow the samples
    processed, so that a note lasts the same part of the song either way. A switch between the
    two carries on from the time reached: the time never moves backwards, and a note sounding
    across the switch ends after the rest of its length on the clock that runs then.

    Offline, the time is the start of the current block in whole milliseconds, as the wall clock
    is read in whole milliseconds too: a note ends at the first block that starts at or after its
    off time, up to one millisecond sooner than its exact length in samples.

    Thread: the audio thread, except construction; prepare() never runs during a block.
*/
class StrumClock final
{
public:
    /** Milliseconds of the wall clock, a counter that never wraps. */
    using WallClock = std::function<juce::uint64()>;

    explicit StrumClock (WallClock wallClockToUse);

    /** The sample rate that offline blocks are counted at. A rate no host could mean (not a
        number, below one sample or above a billion samples a second) keeps the one before. */
    void prepare (double sampleRate) noexcept;

    /** Tells the clock of a block before the engine runs it: whether the host renders it
        offline, and how many samples it holds. Reads the wall clock only when the mode changes. */
    void startBlock (bool renderingOffline, int numSamples) noexcept;

    /** The engine's time in this block. In real time it reads the wall clock. */
    juce::uint64 now() noexcept;

    static constexpr juce::uint64 defaultSampleRate = 48000;
    static constexpr juce::uint64 highestSampleRate = 1000000000;

private:
    juce::uint64 readWallClock() noexcept;
    void switchTo (bool renderingOffline) noexcept;
    void countOfflineBlock() noexcept;

    WallClock wallClock;
    juce::uint64 lastWallReading = 0;
    juce::uint64 latest = 0;

    // Offline time is offlineOrigin plus the samples counted since, which stay below a second's
    // worth plus a block: whole seconds move into the origin, so no product can overflow.
    bool offline = false;
    juce::uint64 samplesPerSecond = defaultSampleRate;
    juce::uint64 offlineOrigin = 0;
    juce::uint64 samplesCounted = 0;
    juce::uint64 currentBlockLength = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StrumClock)
};
}
