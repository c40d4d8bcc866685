// The AAX shell's processing callback when another thread holds the processor's callback lock:
// the block is skipped, but no key release it carries may be lost.

#include "AAXInstance.h"
#include "KestrixAAXProcessor.h"
#if KESTRIX_REALTIME_CHECKS
 #include "support/RealtimeChecker.h"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

using host::packet;
using namespace aaxstandin;
using kestrix::KestrixAAXProcessor;

namespace
{
static_assert (host::field::instance == KestrixAAXProcessor::instance && host::field::bypass == KestrixAAXProcessor::bypass
                   && host::field::midiOutput == KestrixAAXProcessor::midiOutput,
               "the host's context fields are the shell's");

std::vector<std::vector<std::uint8_t>> bytesOf (const std::vector<MidiPacket>& packets)
{
    std::vector<std::vector<std::uint8_t>> result;
    for (const auto& p : packets)
        result.push_back ({ p.data, p.data + p.length });
    return result;
}

/** One instance of the shell linked in, with the context a host would give it. */
struct ShellInstance final : host::Instance
{
    ShellInstance() : host::Instance ({ KestrixAAXProcessor::create, KestrixAAXProcessor::process }) {}

    KestrixAAXProcessor& shell() const { return dynamic_cast<KestrixAAXProcessor&> (parameters()); }

    std::vector<MidiPacket> process (std::vector<MidiPacket> input)
    {
        return host::Instance::process (std::move (input), 64);
    }

    /** Runs one block while another thread holds the callback lock, or while processing is suspended. */
    enum class Skip
    {
        lockHeld,
        suspended
    };

    std::vector<MidiPacket> processSkipped (std::vector<MidiPacket> input, Skip skip)
    {
        if (skip == Skip::suspended)
        {
            shell().getProcessor().suspendProcessing (true);
            auto out = process (std::move (input));
            shell().getProcessor().suspendProcessing (false);
            return out;
        }

        std::atomic<bool> locked { false }, done { false };
        std::thread holder ([&] {
            const juce::ScopedLock lock (shell().getProcessor().getCallbackLock());
            locked = true;
            while (! done)
            {
                std::this_thread::yield();
            }
        });

        while (! locked)
        {
            std::this_thread::yield();
        }

        auto out = process (std::move (input));
        done = true;
        holder.join();
        return out;
    }

    void setParameter (const juce::String& id, float normalised)
    {
        for (auto* parameter : shell().getProcessor().getParameters())
            if (dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter)->getParameterID() == id)
                parameter->setValueNotifyingHost (normalised);
    }
};
}

TEST (AAXShellCallbackLock, ABlockItCannotLockStillLetsItsKeyReleasesOut)
{
    ShellInstance instance;
    ASSERT_EQ (instance.process ({ packet (0, { 0x90, 60, 100 }), packet (0, { 0x91, 64, 100 }) }).size(), 2u);

    std::atomic<bool> locked { false }, done { false };
    std::thread holder ([&] {
        const juce::ScopedLock lock (instance.shell().getProcessor().getCallbackLock());
        locked = true;
        while (! done)
        {
            std::this_thread::yield();
        }
    });

    while (! locked)
    {
        std::this_thread::yield();
    }

    const auto out = instance.process ({ packet (3, { 0xb0, 7, 1 }), packet (5, { 0x80, 60, 0 }),
                                         packet (6, { 0x91, 64 }), packet (7, { 0x90, 62, 100 }) });
    done = true;
    holder.join();

    EXPECT_EQ (bytesOf (out), (std::vector<std::vector<std::uint8_t>> { { 0x80, 60, 0 }, { 0x81, 64, 0 } }));
    EXPECT_EQ (out.size() == 2 ? out[1].timestamp : 0u, 6u);
}

namespace
{
bool releasesKey (const MidiPacket& p, std::uint8_t channel, std::uint8_t key)
{
    const auto kind = p.data[0] & 0xf0;
    return p.length == 3 && (p.data[0] & 0x0f) == channel && p.data[1] == key
        && (kind == 0x80 || (kind == 0x90 && p.data[2] == 0));
}

bool anyReleases (const std::vector<MidiPacket>& packets, std::uint8_t channel, std::uint8_t key)
{
    return std::any_of (packets.begin(), packets.end(), [&] (const auto& p) { return releasesKey (p, channel, key); });
}
}

// Running status is how MIDI is spelt on the wire; a stream that spells a key's release so
// takes the status last seen in it, across blocks and whether the block is processed or skipped.
TEST (AAXShellCallbackLock, AAXRunningStatusReleaseEndsNote)
{
    for (const auto skip : { std::optional<ShellInstance::Skip>(), std::optional (ShellInstance::Skip::lockHeld),
                             std::optional (ShellInstance::Skip::suspended) })
    {
        ShellInstance instance;
        const auto run = [&] (std::vector<MidiPacket> input) {
            return skip.has_value() ? instance.processSkipped (std::move (input), *skip) : instance.process (std::move (input));
        };

        // Within one packet stream: a press and a release, the release without its velocity.
        ASSERT_EQ (instance.process ({ packet (0, { 0x92, 0x3c, 0x40 }), packet (1, { 0x3d, 0x40 }) }).size(), 2u);
        const auto out = run ({ packet (1, { 0xf0, 0x7e, 0x01, 0xf7 }), packet (2, { 0x92, 0x3e, 0x40 }),
                                packet (3, { 0xf8 }), packet (4, { 0x3c, 0x00 }), packet (5, { 0x3d }) });
        EXPECT_TRUE (anyReleases (out, 2, 0x3c));
        EXPECT_TRUE (anyReleases (out, 2, 0x3d));

        // A release that starts a block takes the status of the block before.
        ASSERT_FALSE (instance.process ({ packet (0, { 0x95, 0x40, 0x40 }) }).empty());
        EXPECT_TRUE (anyReleases (run ({ packet (0, { 0x40, 0x00 }) }), 5, 0x40));
    }
}

// A key released while blocks are skipped is no longer held when processing resumes: the
// strum never plays it again.
TEST (AAXShellCallbackLock, ReleaseDuringSkippedBlockLeavesTheChord)
{
    for (const auto skip : { ShellInstance::Skip::lockHeld, ShellInstance::Skip::suspended })
    {
        ShellInstance instance;
        instance.setParameter ("OCTAVE_RANGE", 0.0f);
        instance.setParameter ("KESTRIX", 0.0f);
        ASSERT_EQ (instance.process ({ packet (0, { 0x90, 60, 100 }), packet (0, { 0x90, 64, 100 }) }).size(), 2u);

        EXPECT_TRUE (anyReleases (instance.processSkipped ({ packet (2, { 0x80, 64, 0 }) }, skip), 0, 64));

        std::vector<MidiPacket> strummed;
        for (int step = 1; step <= 16; ++step)
        {
            instance.setParameter ("KESTRIX", (float) step / 16.0f);
            for (const auto& p : instance.process ({}))
                if ((p.data[0] & 0xf0) == 0x90 && p.data[2] != 0)
                    strummed.push_back (p);
        }

        for (const auto& p : strummed)
            EXPECT_NE (p.data[1] % 12, 4) << "the released key strums as note " << (int) p.data[1];
    }
}

// Keys released while blocks are skipped change the chord as releases in a block do: the keys
// pressed next re-base the plate's place in the row, and never strum by themselves.
TEST (AAXShellCallbackLock, PressingKeysAfterReleasesInSkippedBlocksDoesNotStrum)
{
    for (const auto skip : { ShellInstance::Skip::lockHeld, ShellInstance::Skip::suspended })
    {
        ShellInstance instance;
        instance.setParameter ("KESTRIX", 0.0f);
        const std::vector<MidiPacket> chord { packet (0, { 0x90, 60, 100 }), packet (0, { 0x90, 64, 100 }) };
        ASSERT_EQ (instance.process (chord).size(), 2u);

        ASSERT_EQ (instance.processSkipped ({ packet (1, { 0x80, 60, 0 }), packet (2, { 0x80, 64, 0 }) }, skip).size(), 2u);
        instance.setParameter ("KESTRIX", 1.0f);

        EXPECT_EQ (bytesOf (instance.process (chord)), bytesOf (chord));
    }
}

// The processor takes a release sent while the lock was held in the next block, which sends it
// no second time but still ends the strummed note that fell due meanwhile, without allocating.
TEST (AAXShellCallbackLock, AReleaseSentWhileSkippedGoesOnceAndDueNoteOffsStillGo)
{
    ShellInstance instance;
    instance.setParameter ("NOTE_LENGTH", 0.0f);
    instance.setParameter ("OCTAVE_RANGE", 0.0f);
    instance.setParameter ("KESTRIX", 0.0f);
    ASSERT_EQ (instance.process ({ packet (0, { 0x90, 60, 100 }), packet (0, { 0x90, 64, 100 }), packet (0, { 0x90, 67, 100 }) }).size(), 3u);

    instance.setParameter ("KESTRIX", 1.0f);
    ASSERT_EQ (bytesOf (instance.process ({})), (std::vector<std::vector<std::uint8_t>> { { 0x90, 67, 100 } }));

    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    ASSERT_EQ (bytesOf (instance.processSkipped ({ packet (2, { 0x80, 64, 0 }) }, ShellInstance::Skip::lockHeld)),
               (std::vector<std::vector<std::uint8_t>> { { 0x80, 64, 0 } }));

    std::vector<MidiPacket> out;
#if KESTRIX_REALTIME_CHECKS
    realtime::Findings violations;
    out = instance.host::Instance::process ({}, 64, [&violations] (auto&& runCallback) {
        const realtime::ScopedRealtimeCheck check;
        runCallback();
        violations = check.violations();
    });
    EXPECT_EQ (violations.total(), 0u) << violations.describe();
#else
    out = instance.process ({});
#endif

    EXPECT_EQ (bytesOf (out), (std::vector<std::vector<std::uint8_t>> { { 0x80, 67, 0 } }))
        << "the strummed note ends, the released key is not released again, and the smaller chord strums nothing";
}

// Suspended with the callback lock free, the shell still ends strummed notes that fall due.
TEST (AAXShellCallbackLock, StrummedNotesEndWhileProcessingIsSuspended)
{
    ShellInstance instance;
    instance.setParameter ("NOTE_LENGTH", 0.0f);
    instance.setParameter ("KESTRIX", 0.0f);
    instance.setParameter ("STRUM_ONLY", 1.0f);
    instance.process ({ packet (0, { 0x90, 60, 100 }), packet (0, { 0x90, 64, 100 }) });
    instance.setParameter ("KESTRIX", 1.0f);

    const auto strummed = instance.process ({});
    ASSERT_EQ (strummed.size(), 1u);

    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    const auto out = instance.processSkipped ({}, ShellInstance::Skip::suspended);
    EXPECT_TRUE (anyReleases (out, 0, strummed[0].data[1]));
}

// Releases of every key byte on every channel, many times over, while blocks are skipped: the
// next block takes them all at a cost bounded by the keys, and the chord is empty.
TEST (AAXShellCallbackLock, ManyReleasesDuringSkippedBlocksCostTheKeysNotTheEvents)
{
    ShellInstance instance;
    instance.process ({ packet (0, { 0x90, 60, 100 }), packet (0, { 0x93, 64, 100 }) });

    std::vector<MidiPacket> releases;
    for (int i = 0; i < 16 * 256 * 8; ++i)
        releases.push_back (packet (0, { (std::uint8_t) (0x80 | (i & 0x0f)), (std::uint8_t) ((i >> 4) & 0xff), 0 }));

    for (int block = 0; block < 20; ++block)
        EXPECT_EQ (instance.processSkipped (releases, ShellInstance::Skip::lockHeld).size(), releases.size());

    instance.setParameter ("KESTRIX", 1.0f);
    EXPECT_TRUE (instance.process ({}).empty()) << "no key is held, so nothing strums";
}

// A key released while blocks were skipped with the engine running leaves the chord even when
// the next block the shell processes is bypassed by the host or has the engine switched off:
// once it runs again, the strum never plays the released key.
TEST (AAXShellCallbackLock, ReleaseDuringSkippedBlockLeavesTheChordThoughTheNextBlockIsBypassed)
{
    enum class Off
    {
        hostBypass,
        enginePower
    };

    for (const auto off : { Off::hostBypass, Off::enginePower })
    {
        ShellInstance instance;
        const auto switchOff = [&] (bool isOff) {
            if (off == Off::hostBypass)
                instance.setValue (KestrixAAXProcessor::hostBypassId, isOff ? 1.0 : 0.0);
            else
                instance.setParameter ("BYPASS", isOff ? 0.0f : 1.0f);
        };

        instance.setParameter ("OCTAVE_RANGE", 1.0f / 7.0f);
        instance.setParameter ("KESTRIX", 0.0f);
        ASSERT_EQ (instance.process ({ packet (0, { 0x90, 60, 100 }), packet (0, { 0x90, 64, 100 }) }).size(), 2u);
        ASSERT_TRUE (anyReleases (instance.processSkipped ({ packet (2, { 0x80, 64, 0 }) }, ShellInstance::Skip::lockHeld), 0, 64));

        switchOff (true);
        EXPECT_TRUE (instance.process ({}).empty()) << "the release went out while the block was skipped";
        switchOff (false);

        std::vector<MidiPacket> strummed;
        for (int step = 1; step <= 16; ++step)
        {
            instance.setParameter ("KESTRIX", (float) step / 16.0f);
            for (const auto& p : instance.process ({}))
                if ((p.data[0] & 0xf0) == 0x90 && p.data[2] != 0)
                    strummed.push_back (p);
        }

        EXPECT_FALSE (strummed.empty()) << (int) off;
        for (const auto& p : strummed)
            EXPECT_NE (p.data[1] % 12, 4) << (int) off << ": the released key strums as note " << (int) p.data[1];
    }
}

// One key pressed many times over and released as often while blocks are skipped, beside a few
// other keys' releases: every one of its presses leaves the chord, however the next block's
// room is shared among the keys released.
TEST (AAXShellCallbackLock, AKeyReleasedMoreOftenThanAnEqualShareWhileSkippedLeavesTheChord)
{
    ShellInstance instance;
    instance.setParameter ("KESTRIX", 0.0f);

    constexpr int presses = 2000;
    std::vector<MidiPacket> chord, releases;
    for (int i = 0; i < presses; ++i)
    {
        chord.push_back (packet (0, { 0x90, 60, 100 }));
        releases.push_back (packet (0, { 0x80, 60, 0 }));
    }
    for (std::uint8_t key = 61; key < 70; ++key)
        releases.push_back (packet (0, { 0x80, key, 0 }));

    ASSERT_EQ (instance.process (chord).size(), chord.size());
    ASSERT_EQ (instance.processSkipped (releases, ShellInstance::Skip::lockHeld).size(), releases.size());

    std::vector<MidiPacket> strummed;
    for (int step = 1; step <= 16; ++step)
    {
        instance.setParameter ("KESTRIX", (float) step / 16.0f);
        for (const auto& p : instance.process ({}))
            strummed.push_back (p);
    }
    EXPECT_TRUE (strummed.empty()) << "no key is held, so nothing strums";
}
