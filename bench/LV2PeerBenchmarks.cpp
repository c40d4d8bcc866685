// One 64-sample block of LV2 MIDI effects in the same lilv host, on the same stream of events:
// Kestrix; x42's MIDI Strum at its least work and x42's passthru, the floor of any LV2 MIDI
// effect; and a blank JUCE MIDI effect, the floor of the framework's LV2 wrapper. Each block is
// timed on its own, so the report gives the median and the 99th percentile of blocks.

#include "LilvHost.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace
{
constexpr uint32_t blockLength = 64;

struct Peer
{
    const char* name;
    const char* uri;
    std::vector<std::pair<const char*, float>> controls;
};

const Peer peers[] {
    { "Kestrix", "https://www.marovane.com/plugins/kestrix", {} },
    { "BlankJuceMidiEffect", "https://www.marovane.com/plugins/kestrix-blank-midi-effect", {} },
    { "x42MidiStrum", "http://gareus.org/oss/lv2/midifilter#midistrum", { { "collect", 0.0f }, { "duration", 0.0f } } },
    { "x42Passthru", "http://gareus.org/oss/lv2/midifilter#passthru", {} },
};

lv2host::World& world()
{
    // The plug-ins built here come first, then wherever the system keeps its own.
    static const bool pathSet = [] {
        const auto* systemPath = std::getenv ("LV2_PATH");
        const std::string path = std::string (KESTRIX_LV2_DIR) + ":" + KESTRIX_BLANK_LV2_DIR + ":"
                               + (systemPath != nullptr ? systemPath : "/usr/local/lib/lv2:/usr/lib/lv2");
        return setenv ("LV2_PATH", path.c_str(), 1) == 0;
    }();
    static lv2host::World instance;
    (void) pathSet;
    return instance;
}

/** Note-ons and their note-offs spread over the block, keys never left held. The velocities
    lie outside the keys' range, since MIDI Strum's duplicate check compares one with the other. */
void addStream (lv2host::Instance& plugin, int eventsPerBlock)
{
    for (int i = 0; i < eventsPerBlock; ++i)
    {
        const auto key = (uint8_t) (36 + (i / 2) % 48);
        const auto frame = (int64_t) i * blockLength / (uint32_t) std::max (eventsPerBlock, 1);
        plugin.addMidi (frame, i % 2 == 0 ? std::vector<uint8_t> { 0x90, key, 100 }
                                          : std::vector<uint8_t> { 0x80, key, 100 });
    }
}

double percentile (std::vector<double> values, double fraction)
{
    const auto index = (size_t) (fraction * (double) (values.size() - 1));
    std::nth_element (values.begin(), values.begin() + (long) index, values.end());
    return values[index];
}

/** Times each run of `block` alone, and reports the median and 99th percentile block. */
template <typename Block>
void timeEachBlock (benchmark::State& state, Block&& block)
{
    using Clock = std::chrono::steady_clock;
    std::vector<double> blockNs;
    blockNs.reserve (1 << 20);

    for (auto _ : state)
    {
        const auto start = Clock::now();
        block();
        const auto end = Clock::now();

        const std::chrono::duration<double> seconds = end - start;
        state.SetIterationTime (seconds.count());
        if (blockNs.size() < blockNs.capacity())
            blockNs.push_back (seconds.count() * 1e9);
    }

    state.counters["median_ns"] = percentile (blockNs, 0.5);
    state.counters["p99_ns"] = percentile (blockNs, 0.99);
}

void runBlocks (benchmark::State& state, const Peer& peer)
{
    lv2host::Instance plugin (world(), peer.uri);

    if (! plugin.isValid())
    {
        state.SkipWithError ("the plug-in refused the host");
        return;
    }

    for (const auto& [symbol, value] : peer.controls)
        plugin.setControl (symbol, value);

    addStream (plugin, (int) state.range (0));
    timeEachBlock (state, [&] { plugin.run (blockLength); });
}

/** What the two clock readings around a block cost by themselves. */
void timerOverhead (benchmark::State& state)
{
    timeEachBlock (state, [] { benchmark::ClobberMemory(); });
}

const bool registered = [] {
    benchmark::RegisterBenchmark ("lv2TimerOverhead", timerOverhead)->UseManualTime();

    for (const auto& peer : peers)
        benchmark::RegisterBenchmark ((std::string ("lv2Block/") + peer.name).c_str(),
                                      [&peer] (benchmark::State& state) { runBlocks (state, peer); })
            ->Arg (0)
            ->Arg (16)
            ->Arg (256)
            ->UseManualTime();

    return true;
}();
}

BENCHMARK_MAIN();
