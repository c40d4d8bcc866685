// What a strict plug-in validator checks, with real MIDI traffic: every sample rate and block
// size, automation between sub-blocks, parameter values and their text, state round trips, and
// prepareToPlay or releaseResources at any moment. The MIDI rules hold throughout: every event
// lies inside its block, every strummed note-on gets its note-off, and no note is left hanging.

#include "support/ProcessorHarness.h"
#if KESTRIX_REALTIME_CHECKS
 #include "support/RealtimeChecker.h"
#endif
#include "support/StateDocuments.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

using namespace kestrix;

namespace
{
constexpr int strummedChannel = 1;

/** Drives a processor like a host, checking every output block against the MIDI rules. */
struct ValidatingHost
{
    explicit ValidatingHost (double sampleRateToUse = 48000.0, int preparedBlockSize = 512)
        : sampleRate (sampleRateToUse)
    {
        processor.prepareToPlay (sampleRate, preparedBlockSize);
        midi.ensureSize (1 << 16);
    }

    void set (const char* id, float plainValue)
    {
        auto* parameter = processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    /** Runs one block of the given length with the events, placed inside it. */
    /** Puts the events into the host's buffer, each inside a block of the given length. */
    void load (int numSamples, const std::vector<Event>& events)
    {
        midi.clear();

        for (const auto& e : events)
            midi.addEvent (e.bytes.data(), (int) e.bytes.size(), std::min (e.position, numSamples - 1));
    }

    void process (int numSamples, const std::vector<Event>& events = {})
    {
        load (numSamples, events);
        nowMs = 1000 + (juce::uint64) elapsedMs;
        juce::AudioBuffer<float> audio (0, numSamples);
        processor.processBlock (audio, midi);
        checkBlock (numSamples);

        elapsedMs += numSamples * 1000.0 / sampleRate;
    }

    /** Lets every strummed note run out, then checks none is left sounding. */
    void expectEveryNoteEnded()
    {
        elapsedMs += 2000.0;
        process (64);
        EXPECT_TRUE (sounding.empty()) << sounding.size() << " notes never received a note-off";
    }

    void checkBlock (int numSamples)
    {
        for (const auto metadata : midi)
        {
            EXPECT_GE (metadata.samplePosition, 0);
            EXPECT_LT (metadata.samplePosition, std::max (numSamples, 1));

            const auto message = metadata.getMessage();

            if (message.getChannel() != strummedChannel)
                continue;

            if (message.isNoteOn())
            {
                EXPECT_EQ (sounding.count (message.getNoteNumber()), 0u) << "a second note-on before its note-off";
                sounding.insert (message.getNoteNumber());
                ++strums;
            }
            else if (message.isNoteOff())
            {
                sounding.erase (message.getNoteNumber());
            }
        }
    }

    double sampleRate;
    double elapsedMs = 0.0;
    juce::uint64 nowMs = 1000;
    PitchStrumProcessor processor { [this] { return nowMs; } };
    juce::MidiBuffer midi;
    std::set<int> sounding;
    int strums = 0;
};

/** A second of playing: a chord, the pitch wheel sweeping the plate, the mod wheel, releases. */
std::vector<std::vector<Event>> performance (int numBlocks, int blockSize)
{
    std::vector<std::vector<Event>> blocks ((size_t) numBlocks);
    const int keys[] { 48, 55, 60, 64, 67, 71 };

    for (int i = 0; i < 6; ++i)
        blocks[0].push_back (noteOn (keys[i], 60 + i * 10, 1 + i, i % blockSize));

    for (int b = 1; b < numBlocks; ++b)
    {
        blocks[(size_t) b].push_back (pitchWheel ((b * 811) % 16384, 1, (b * 7) % blockSize));
        blocks[(size_t) b].push_back (controller (1, (b * 5) % 128, 2, blockSize - 1));
    }

    for (int i = 0; i < 3; ++i)
        blocks[(size_t) (numBlocks * 2 / 3)].push_back (noteOff (keys[i], 1 + i, 0));

    return blocks;
}

void play (ValidatingHost& host, int blockSize, int numBlocks)
{
    for (const auto& events : performance (numBlocks, blockSize))
        host.process (blockSize, events);
}
}

//==============================================================================
struct FormatCase
{
    double sampleRate;
    int blockSize;
};

class EverySampleRateAndBlockSize : public ::testing::TestWithParam<FormatCase>
{};

TEST_P (EverySampleRateAndBlockSize, KeepsTheMidiRules)
{
    const auto [sampleRate, blockSize] = GetParam();

    // Prepared for 512: the larger blocks arrive bigger than prepared, as some hosts send them.
    ValidatingHost host (sampleRate, 512);
    host.set (ParameterSet::strumOnly.id, 1.0f);
    host.set (ParameterSet::octaveRange.id, 3.0f);

    play (host, blockSize, std::min (400, std::max (40, (int) sampleRate / blockSize)));

    EXPECT_GT (host.strums, 0);
    host.expectEveryNoteEnded();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (Validation, EverySampleRateAndBlockSize, ::testing::ValuesIn ([]
{
    std::vector<FormatCase> cases;
    for (auto rate : { 44100.0, 48000.0, 96000.0 })
        for (auto size : { 1, 2, 3, 16, 32, 64, 100, 128, 256, 511, 512, 1024, 2048, 4096 })
            cases.push_back ({ rate, size });
    return cases;
}()), [] (const auto& testCase)
{
    return std::to_string ((int) testCase.param.sampleRate) + "Hz_" + std::to_string (testCase.param.blockSize);
});
// clang-format on

//==============================================================================
TEST (Validation, EveryParameterAutomatedBetween32SampleSubBlocks)
{
    ValidatingHost host;
    std::mt19937 random (7);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    const auto blocks = performance (200, 32);

    for (size_t b = 0; b < blocks.size(); ++b)
    {
        for (auto* parameter : host.processor.getParameters())
            parameter->setValueNotifyingHost (unit (random));

        // The rules are checked with strumming on, so every channel 1 note-on is the engine's own.
        host.set (ParameterSet::strumOnly.id, 1.0f);
        host.process (32, blocks[b]);
    }

    host.set (ParameterSet::power.id, 1.0f);
    host.expectEveryNoteEnded();
}

TEST (Validation, ParameterValuesStayInRangeAndTheirTextRoundTrips)
{
    PitchStrumProcessor processor;
    std::mt19937 random (11);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);

    for (auto* parameter : processor.getParameters())
    {
        auto& ranged = dynamic_cast<juce::RangedAudioParameter&> (*parameter);
        const auto id = ranged.paramID;

        for (int i = 0; i < 1000; ++i)
        {
            const auto value = i == 0 ? 0.0f : (i == 1 ? 1.0f : unit (random));
            ranged.setValueNotifyingHost (value);

            const auto normalised = ranged.getValue();
            ASSERT_GE (normalised, 0.0f) << id;
            ASSERT_LE (normalised, 1.0f) << id;

            const auto plain = ranged.convertFrom0to1 (normalised);
            EXPECT_EQ (processor.parameters.getRawParameterValue (id)->load(), plain) << id;

            // Text shows the value to the host's precision; reading it back lands on that value.
            const auto text = ranged.getText (normalised, 1024);
            const auto fromText = ranged.convertFrom0to1 (ranged.getValueForText (text));
            const auto precision = ranged.getNormalisableRange().interval > 0.0f ? 0.0f : 0.01f;
            EXPECT_NEAR (fromText, plain, precision) << id << " shown as " << text;
        }
    }
}

TEST (Validation, StateGetSetGetIsByteIdentical)
{
    std::mt19937 random (3);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);

    for (int round = 0; round < 50; ++round)
    {
        PitchStrumProcessor source, restored;

        for (auto* parameter : source.getParameters())
            parameter->setValueNotifyingHost (unit (random));

        const auto first = savedState (source);
        restoreState (restored, first);
        const auto second = savedState (restored);
        restoreState (source, second);

        ASSERT_EQ (first, second);
        ASSERT_EQ (first, savedState (source));
    }
}

TEST (Validation, PrepareAndReleaseAtAnyMomentLeaveNoNoteHanging)
{
    ValidatingHost host;
    host.set (ParameterSet::strumOnly.id, 1.0f);
    std::mt19937 random (5);
    const auto blocks = performance (300, 64);

    for (size_t b = 0; b < blocks.size(); ++b)
    {
        switch (random() % 8)
        {
            case 0: host.processor.prepareToPlay (44100.0 + (double) (random() % 3) * 24000.0, 1 + (int) (random() % 4096)); break;
            case 1: host.processor.releaseResources(); break;
            case 2:
                host.processor.releaseResources();
                host.processor.prepareToPlay (48000.0, 64);
                break;
            default: break;
        }

        // A prepare forgets the held keys; press them again so the plate keeps strumming.
        host.process (64, b % 10 == 0 ? performance (1, 64)[0] : blocks[b]);
    }

    EXPECT_GT (host.strums, 10);
    host.expectEveryNoteEnded();
}

//==============================================================================
// Hostile but legal traffic, each block under the real-time checks, where the build has them.
#if KESTRIX_REALTIME_CHECKS
namespace
{
std::vector<Event> everyKeyOfEveryChannel()
{
    std::vector<Event> presses;
    for (int channel = 1; channel <= 16; ++channel)
        for (int key = 0; key < 128; ++key)
            presses.push_back (noteOn (key, 1 + key % 127, channel, key));
    return presses;
}

/** Runs one block under the real-time check; how often it allocated, locked or blocked. */
std::size_t blockingWorkIn (ValidatingHost& host, int numSamples, const std::vector<Event>& events)
{
    host.load (numSamples, events);

    juce::AudioBuffer<float> audio (0, numSamples);
    std::size_t found = 0;
    {
        const realtime::ScopedRealtimeCheck check;
        host.processor.processBlock (audio, host.midi);
        found = check.violations().total();
    }
    host.checkBlock (numSamples);
    return found;
}
}

TEST (HostileTraffic, NoteOnsNeverReleasedKeepMemoryBounded)
{
    ValidatingHost host;
    host.set (ParameterSet::strumOnly.id, 1.0f);
    host.set (ParameterSet::octaveRange.id, 1.0f);

    std::vector<Event> flood;
    for (int i = 0; i < 1000; ++i)
        flood.push_back (noteOn (40, 100, 1 + i % 16, i % 512));

    // Past every key of every channel, the oldest repeated press gives way: nothing grows or blocks.
    for (int block = 0; block < 50; ++block)
        EXPECT_EQ (blockingWorkIn (host, 512, flood), 0u) << "block " << block;

    // The newest key is still the top of the row.
    host.process (512, { noteOn (72) });
    host.set (ParameterSet::plate.id, 16383.0f);
    host.process (512);
    EXPECT_EQ (host.sounding, (std::set<int> { 72 }));
    host.expectEveryNoteEnded();
}

TEST (HostileTraffic, TenThousandEventsInOneBlock)
{
    ValidatingHost host;
    host.set (ParameterSet::strumOnly.id, 1.0f);
    std::vector<Event> events;

    for (int i = 0; i < 10000; ++i)
    {
        const auto position = i * 4096 / 10000;
        switch (i % 5)
        {
            case 0: events.push_back (noteOn (i % 128, 1 + i % 127, 1 + i % 16, position)); break;
            case 1: events.push_back (pitchWheel ((i * 37) % 16384, 1, position)); break;
            case 2: events.push_back (controller (1, i % 128, 1, position)); break;
            case 3: events.push_back (noteOff ((i + 64) % 128, 1 + i % 16, position)); break;
            default: events.push_back ({ { 0xf8 }, position }); break;
        }
    }

    host.process (4096, events);
    EXPECT_GE (host.midi.getNumEvents(), 2000);  // the clock messages pass; the rest is consumed

    // Once the buffers have grown to such a block, the same block again never blocks.
    EXPECT_EQ (blockingWorkIn (host, 4096, events), 0u);
    host.process (4096, events);
    host.expectEveryNoteEnded();
}

TEST (HostileTraffic, EveryKeyOfEveryChannelHeldAtOnce)
{
    ValidatingHost host;
    host.set (ParameterSet::strumOnly.id, 1.0f);
    host.set (ParameterSet::octaveRange.id, 8.0f);

    EXPECT_EQ (blockingWorkIn (host, 512, everyKeyOfEveryChannel()), 0u);

    for (int step = 0; step <= 64; ++step)
    {
        host.set (ParameterSet::plate.id, (float) (step * 16383 / 64));
        EXPECT_EQ (blockingWorkIn (host, 512, {}), 0u);
    }

    EXPECT_GT (host.strums, 30);  // the upper octaves of the high keys lie past note 127

    std::vector<Event> releases;
    for (int channel = 1; channel <= 16; ++channel)
        for (int key = 0; key < 128; ++key)
            releases.push_back (noteOff (key, channel, key));

    EXPECT_EQ (blockingWorkIn (host, 512, releases), 0u);
    host.expectEveryNoteEnded();
}
#endif
