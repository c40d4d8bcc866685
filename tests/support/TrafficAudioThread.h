#pragma once

#include "PluginProcessor.h"

#include <atomic>
#include <thread>

/** A host's audio thread for the threads tests: from construction until destruction it runs
    block after block of key, pitch-wheel and controller-1 traffic through the processor. */
class TrafficAudioThread final
{
public:
    explicit TrafficAudioThread (PitchStrumProcessor&);
    ~TrafficAudioThread();

    int getNumBlocks() const noexcept { return blocks.load(); }

    TrafficAudioThread (const TrafficAudioThread&) = delete;
    TrafficAudioThread& operator= (const TrafficAudioThread&) = delete;

private:
    void run (PitchStrumProcessor&);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::thread thread;
};
