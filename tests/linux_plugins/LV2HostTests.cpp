// Kestrix's LV2 plug-in in a host built on lilv, the library most Linux LV2 hosts use: found by
// its URI, fed atom MIDI and patch:Set messages, its state saved and restored through the LV2
// state interface. The strum rules come from the same model the engine's own tests use.

#include "LilvHost.h"
#include "support/StrumModel.h"

#include <lv2/atom/atom.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

namespace
{
const std::string kestrixUri = "https://www.marovane.com/plugins/kestrix";
constexpr uint32_t blockLength = 64;

// Parameters are addressed by the plug-in's URI, a colon and their id, so "KESTRIX" becomes the
// plug-in's URI followed by ":KESTRIX".
std::string parameterUri (const char* id)
{
    return kestrixUri + ":" + id;
}

struct LilvStateDeleter
{
    void operator() (LilvState* state) const { lilv_state_free (state); }
};

using State = std::unique_ptr<LilvState, LilvStateDeleter>;

// Turns the host's output into the model's event type, so that one == compares both bytes and
// position with what the model expects. The frame fits an int because blocks here are 64 frames
// long.
std::vector<Event> asEvents (const std::vector<lv2host::MidiEvent>& midi)
{
    std::vector<Event> events;

    for (const auto& e : midi)
        events.push_back ({ { e.bytes.begin(), e.bytes.end() }, (int) e.frame });

    return events;
}

// A note-on with velocity 0 is a note-off in MIDI, so it is excluded here and counted by isNoteOff
// instead.
bool isNoteOn (const Event& e) { return e.bytes.size() == 3 && (e.bytes[0] & 0xf0) == 0x90 && e.bytes[2] != 0; }
bool isNoteOff (const Event& e) { return e.bytes.size() == 3 && ((e.bytes[0] & 0xf0) == 0x80 || ((e.bytes[0] & 0xf0) == 0x90 && e.bytes[2] == 0)); }
// The low four bits hold the channel counted from 0: status 0x91 gives 1 + 1 = channel 2.
int channelOf (const Event& e) { return (e.bytes[0] & 0x0f) + 1; }

//==============================================================================
class KestrixLV2 : public ::testing::Test
{
protected:
    // Loading the world scans the installed plug-ins, so the tests of a suite share one. Instances
    // borrow from it and must be gone before the suite is torn down.
    static void SetUpTestSuite() { world = std::make_unique<lv2host::World>(); }
    static void TearDownTestSuite() { world.reset(); }

    // Throws when the plug-in is not installed. When the plug-in refuses the offer, the object
    // still comes back, with isValid() false.
    std::unique_ptr<lv2host::Instance> instantiate (const lv2host::HostOffer& offer = {}) const
    {
        return std::make_unique<lv2host::Instance> (*world, kestrixUri, offer);
    }

    /** One block with these events and patch:Set messages; its MIDI output. */
    static std::vector<Event> block (lv2host::Instance& plugin,
                                     const std::vector<Event>& midi,
                                     const std::vector<std::pair<const char*, float>>& patchSets = {})
    {
        // Drops the events of the previous block, which would otherwise be played again.
        plugin.clearInput();

        // The patch:Set messages are stamped with frame 0, so they go in before the MIDI to keep
        // the sequence in time order. For the same reason callers list their MIDI events by
        // ascending position.
        for (const auto& [id, value] : patchSets)
            plugin.addPatchSet (parameterUri (id), value);

        for (const auto& event : midi)
            plugin.addMidi (event.position, event.bytes);

        plugin.run (blockLength);
        return asEvents (plugin.midiOutput());
    }

    /** The note that a strum to the top of the row plays, after the held keys re-based the
        plate at its left edge; -1 when none. */
    static int topOfRow (lv2host::Instance& plugin)
    {
        // Jumps the strum position to 16383, the right edge, and takes the first note-on on
        // channel 1. The held keys are sent on channel 2, so a key passed through is not mistaken
        // for a strummed note.
        for (const auto& e : block (plugin, {}, { { "KESTRIX", 16383.0f } }))
            if (isNoteOn (e) && channelOf (e) == 1)
                return e.bytes[1];

        return -1;
    }

    static inline std::unique_ptr<lv2host::World> world;
};

// Keys on channel 2, so the keys passed through tell themselves apart from strummed notes.
const std::vector<Event> lowChord { noteOn (24, 90, 2), noteOn (28, 91, 2), noteOn (31, 92, 2) };
}

//==============================================================================
TEST_F (KestrixLV2, HostOfferingTooLittleIsRefused)
{
    struct Case
    {
        const char* missing;
        lv2host::HostOffer offer;
    };
    // The cases start as full offers, and each then loses just the one feature it is named after,
    // so a refusal can be put down to that feature.
    std::vector<Case> cases { { "urid:map", {} }, { "options", {} }, { "maxBlockLength option", {} }, { "boundedBlockLength", {} } };
    cases[0].offer.uridMap = false;
    cases[1].offer.options = false;
    cases[2].offer.maxBlockLengthOption = false;
    cases[3].offer.boundedBlockLength = false;

    for (const auto& c : cases)
        EXPECT_FALSE (instantiate (c.offer)->isValid()) << c.missing;

    // The counterpart: the same offer with nothing removed is accepted, so the refusals above are
    // not caused by something else.
    EXPECT_TRUE (instantiate()->isValid());
}

// Either answer to an odd offer is accepted, a refusal or a working instance. What must not happen
// is a crash, or an instance that loses the keys. The length 1 << 32 is there because its low 32
// bits are zero: cut down to 32 bits it would read as 0.
TEST_F (KestrixLV2, HostileSampleRatesAndBlockLengthsAreRefusedOrRun)
{
    struct Case
    {
        double sampleRate;
        int64_t maxBlockLength;
    };
    // clang-format off
    const Case cases[] { { 48000.0, 0 }, { 48000.0, -1 }, { 48000.0, std::numeric_limits<int64_t>::max() },
                         { 48000.0, int64_t { 1 } << 32 }, { 0.0, 64 }, { -44100.0, 64 },
                         { std::numeric_limits<double>::quiet_NaN(), 64 },
                         { std::numeric_limits<double>::infinity(), 64 } };
    // clang-format on

    for (const auto& c : cases)
    {
        lv2host::HostOffer offer;
        offer.sampleRate = c.sampleRate;
        offer.maxBlockLength = c.maxBlockLength;
        // Refusal shows as an invalid instance, not as an exception, so the loop can go on to the
        // next case.
        auto plugin = instantiate (offer);

        if (! plugin->isValid())
            continue;

        // Accepted: the keys still pass, as they do at any rate.
        const auto output = block (*plugin, { noteOn (60, 100, 2) });
        EXPECT_EQ (output, (std::vector<Event> { noteOn (60, 100, 2) })) << c.sampleRate << " Hz, " << c.maxBlockLength;
    }
}

//==============================================================================
TEST_F (KestrixLV2, HeldKeysAndPitchWheelSweepsStrumByTheRules)
{
    // The plug-in and the model get the same blocks side by side, so their inner states must also
    // start alike: what is set through patch:Set is set in the model too.
    auto plugin = instantiate();
    StrumModel model;
    model.prepare();

    // Long notes, so that no note-off falls due while the sweep runs.
    block (*plugin, {}, { { "NOTE_LENGTH", 1500.0f }, { "OCTAVE_RANGE", 2.0f } });
    model.values.noteLength = 1500.0f;
    model.values.octaveRange = 2.0f;

    // Keys and wheel position 0 arrive in one block, which places the plate at its left edge. That
    // is why the expected list below starts at 64 and not at 60.
    std::vector<std::vector<Event>> blocks { { noteOn (60, 90, 2), noteOn (64, 91, 2), noteOn (67, 92, 2), pitchWheel (0) } };
    // Sixteen steps, from 0 to 15360, fine enough to touch each note of the six-note row 60, 64,
    // 67, 72, 76, 79 on the way up.
    for (int value = 0; value <= 16383; value += 1024)
        blocks.push_back ({ pitchWheel (value) });
    // Eleven steps, from 16383 down to 1383. The first still lies on 79, so the top note is not
    // struck twice, and the last reaches 60.
    for (int value = 16383; value >= 0; value -= 1500)
        blocks.push_back ({ pitchWheel (value, 3, 17) });
    // Releasing a key changes the row while the wheel moves in the same block. The expected list
    // ends at 60, so this block must strum nothing.
    blocks.push_back ({ noteOff (64, 2), pitchWheel (9000) });

    std::vector<int> strummed;

    for (const auto& input : blocks)
    {
        // An ASSERT, since after one difference the two would have different histories and later
        // blocks would only repeat the failure.
        const auto output = block (*plugin, input);
        ASSERT_EQ (output, model.process (input, 0));

        for (const auto& e : output)
            if (isNoteOn (e) && channelOf (e) == 1)
                strummed.push_back (e.bytes[1]);
    }

    // Up the row of the three keys over two octaves, then back down.
    EXPECT_EQ (strummed, (std::vector<int> { 64, 67, 72, 76, 79, 76, 72, 67, 64, 60 }));
}

TEST_F (KestrixLV2, EveryStrummedNoteIsSwitchedOffAfterTheNoteLength)
{
    constexpr auto noteLengthMs = 30;
    auto plugin = instantiate();
    block (*plugin, {}, { { "NOTE_LENGTH", (float) noteLengthMs }, { "OCTAVE_RANGE", 1.0f } });
    block (*plugin, { noteOn (60, 90, 2), noteOn (64, 91, 2), noteOn (67, 92, 2), pitchWheel (0) });

    using Clock = std::chrono::steady_clock;
    // Strike times by note number. This works because the two wheel positions below strike two
    // different notes, which the size check after the loop confirms.
    std::map<int, Clock::time_point> struckAt;
    std::map<int, int> noteOffs;

    for (const int value : { 8192, 16383 })
    {
        // Taken before the block runs, so the time measured later can only be longer than the note
        // really sounded. A slow machine therefore cannot make the lower limit fail.
        const auto before = Clock::now();

        for (const auto& e : block (*plugin, { pitchWheel (value) }))
            if (isNoteOn (e))
                struckAt[e.bytes[1]] = before;
    }
    ASSERT_EQ (struckAt.size(), 2u);

    // A note-off that never comes ends the wait after five seconds and fails the count below,
    // where without a limit the loop would hang.
    const auto deadline = Clock::now() + std::chrono::seconds (5);

    while (noteOffs.size() < struckAt.size() && Clock::now() < deadline)
    {
        // Note lengths follow real time here, so the test has to let time pass. Empty blocks run
        // back to back would not bring the note-offs closer.
        std::this_thread::sleep_for (std::chrono::milliseconds (2));

        for (const auto& e : block (*plugin, {}))
        {
            // Nothing but note-offs may come out, as no keys or wheel moves go in. This check
            // stops the test before an unexpected event is looked up in struckAt.
            ASSERT_TRUE (isNoteOff (e)) << e;
            EXPECT_EQ (channelOf (e), 1);
            ++noteOffs[e.bytes[1]];
            // The plug-in's clock counts whole milliseconds, so a note may end up to one sooner.
            EXPECT_GE (Clock::now() - struckAt.at (e.bytes[1]), std::chrono::milliseconds (noteLengthMs - 1)) << e;
        }
    }

    // A note that was never switched off has no entry, so operator[] yields 0 and the comparison
    // fails for it.
    for (const auto& [note, time] : struckAt)
        EXPECT_EQ (noteOffs[note], 1) << note;
}

TEST_F (KestrixLV2, WhileTheHostRendersOfflineNoteLengthsCountTheFramesRun)
{
    // The freeWheeling port says the host renders as fast as it can: here without a pause.
    constexpr auto noteLengthMs = 30;
    // 48 frames a millisecond, as at 48 kHz: 30 * 48 = 1440 frames, which is 22.5 blocks of 64.
    constexpr auto lengthInFrames = noteLengthMs * 48;
    auto plugin = instantiate();
    // The port keeps its value from block to block, so setting it once before the first block
    // covers the whole test.
    plugin->setControl ("freeWheeling", 1.0f);
    block (*plugin, {}, { { "NOTE_LENGTH", (float) noteLengthMs }, { "OCTAVE_RANGE", 1.0f } });
    block (*plugin, { noteOn (60, 90, 2), noteOn (64, 91, 2), noteOn (67, 92, 2), pitchWheel (0) });
    // A jump straight to the right edge strikes just the top note, 67, leaving a single note-off
    // to wait for. This block counts as block 0.
    ASSERT_EQ (block (*plugin, { pitchWheel (16383) }), std::vector<Event> { noteOn (67, 92) });

    auto endedIn = -1;

    // Runs blocks 1 to 22 + 3 = 25, a few more than needed, so that a late or a second note-off
    // would still be seen.
    for (int blockIndex = 1; blockIndex <= lengthInFrames / (int) blockLength + 3; ++blockIndex)
    {
        for (const auto& e : block (*plugin, {}))
        {
            // Once endedIn is set, any further event fails, so the note must end exactly once.
            EXPECT_TRUE (e == noteOff (67) && endedIn < 0) << e << " in block " << blockIndex;
            endedIn = blockIndex;
        }
    }

    // The first block that starts at or after the length, or in the millisecond before it.
    EXPECT_LT ((endedIn - 1) * (int) blockLength, lengthInFrames);
    // In numbers, (endedIn - 1) * 64 < 1440 allows block 23 at most, and endedIn * 64 >= 1392 asks
    // for block 22 at least. If no note-off came, endedIn is still -1 and this line fails.
    EXPECT_GE (endedIn * (int) blockLength, lengthInFrames - 48);
}

//==============================================================================
TEST_F (KestrixLV2, PatchSetMovesTheStrumAndHostileValuesClampOrChangeNothing)
{
    // The top note shows the octave range in use: the highest held key is 31, and each octave
    // beyond the first adds 12. Three octaves give 31 + 2 * 12 = 55, and the upper limit of eight
    // gives 31 + 7 * 12 = 115.
    struct Case
    {
        const char* name;
        float octaveRange;
        int topNote;
    };
    const Case cases[] {
        { "one octave", 1.0f, 31 },
        { "three octaves", 3.0f, 55 },
        { "above the range clamps", 1.0e30f, 31 + 84 },
        { "infinity clamps", std::numeric_limits<float>::infinity(), 31 + 84 },
        { "below the range clamps", -5.0f, 31 },
        { "minus infinity clamps", -std::numeric_limits<float>::infinity(), 31 },
        { "not a number changes nothing", std::numeric_limits<float>::quiet_NaN(), 43 },
    };

    for (const auto& c : cases)
    {
        auto plugin = instantiate();
        // Two octaves are set first, so that "changes nothing" has its own result, 31 + 12 = 43,
        // which differs from both clamped ends. KESTRIX at 0 puts the plate at the left edge,
        // leaving the whole row to cross.
        block (*plugin, lowChord, { { "OCTAVE_RANGE", 2.0f }, { "KESTRIX", 0.0f } });
        block (*plugin, {}, { { "OCTAVE_RANGE", c.octaveRange } });
        EXPECT_EQ (topOfRow (*plugin), c.topNote) << c.name;
    }
}

TEST_F (KestrixLV2, PatchSetOfWhatIsNoNumberOrNoParameterChangesNothing)
{
    auto plugin = instantiate();
    block (*plugin, lowChord, { { "OCTAVE_RANGE", 2.0f }, { "KESTRIX", 0.0f } });

    // Built by hand because block() can send only floats to parameter URIs. Here a string goes to
    // a real parameter, and floats go to an unknown parameter and to the plug-in's own URI.
    plugin->clearInput();
    plugin->addPatchSetString (parameterUri ("OCTAVE_RANGE"), "8");
    plugin->addPatchSet (parameterUri ("NO_SUCH_PARAMETER"), 3.0f);
    plugin->addPatchSet (kestrixUri, 3.0f);
    plugin->run (blockLength);

    // Still two octaves. Had the text "8" been read as a number the top would be 115, and had
    // either 3.0 reached the range it would be 55.
    EXPECT_EQ (topOfRow (*plugin), 43);
}

//==============================================================================
class KestrixLV2State : public KestrixLV2
{
protected:
    // Takes ownership of the state that saveState() hands over, so that it is freed with
    // lilv_state_free.
    static State saved (lv2host::Instance& plugin)
    {
        return State { plugin.saveState() };
    }

    /** A preset as a host reads it from a project, its state string given in the Turtle text. */
    static State presetWithStateString (lv2host::Instance& plugin, const std::string& value)
    {
        // The value is put between the quotes as it is, without escaping, so it must hold no
        // quote, backslash or line break.
        const auto turtle = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                            "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                            "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                            "<urn:kestrix:preset> a pset:Preset ;\n"
                            "    lv2:appliesTo <"
                          + kestrixUri + "> ;\n    state:state [ <" + stateKey + "> \"" + value + "\" ] .\n";
        // Parsed with the map of the instance it is meant for: URIDs are numbers private to one
        // map, and restoring looks the key up by number.
        return State { lilv_state_new_from_string (world->get(), &plugin.urids().mapFeature, turtle.c_str()) };
    }

    static inline const std::string stateKey = kestrixUri + ":StateString";
};

TEST_F (KestrixLV2State, StateSavedInAProjectRestoresTheSameParametersInANewInstance)
{
    auto original = instantiate();
    block (*original, {}, { { "NOTE_LENGTH", 321.0f }, { "OCTAVE_RANGE", 3.0f }, { "STRUM_ONLY", 1.0f }, { "KESTRIX", 0.0f } });
    const auto originalState = saved (*original);

    // Through the text a host writes into its project.
    auto* text = lilv_state_to_string (world->get(), &original->urids().mapFeature, &original->urids().unmapFeature,
                                       originalState.get(), "urn:kestrix:test", nullptr);
    // Checked before parsing, as lilv returns null when it cannot write the state. The text
    // belongs to the caller and is released with lilv_free.
    ASSERT_NE (text, nullptr);
    const State fromProject { lilv_state_new_from_string (world->get(), &original->urids().mapFeature, text) };
    lilv_free (text);
    ASSERT_NE (fromProject, nullptr);

    auto restored = instantiate();
    restored->restoreState (fromProject.get());

    // Each instance maps URIs its own way, so the comparison is made in the original's terms.
    const auto restoredState = saved (*restored);
    auto* restoredText = lilv_state_to_string (world->get(), &restored->urids().mapFeature, &restored->urids().unmapFeature,
                                               restoredState.get(), "urn:kestrix:test", nullptr);
    // The second instance's state goes through text, where keys are full URIs, and is read back
    // with the first instance's map. Comparing the two directly would compare numbers from
    // different maps.
    const State restoredAgain { lilv_state_new_from_string (world->get(), &original->urids().mapFeature, restoredText) };
    lilv_free (restoredText);
    EXPECT_TRUE (lilv_state_equals (originalState.get(), restoredAgain.get()));
    // An instance nobody has changed must not compare equal, or the check above would prove
    // nothing.
    EXPECT_FALSE (lilv_state_equals (originalState.get(), saved (*instantiate()).get()));

    // And it plays like the original: keys held back, three octaves.
    EXPECT_EQ (block (*restored, lowChord), std::vector<Event> {});
    // 31 + 24 = 55 is the top of three octaves over the highest key, so the octave range came back
    // along with the plate position.
    EXPECT_EQ (topOfRow (*restored), 31 + 24);
}

TEST_F (KestrixLV2State, HostileStoredValuesLeaveTheParametersAsTheyWere)
{
    const auto programKey = kestrixUri + ":Program";

    // The value is a std::string used as raw bytes with a length, which lets one table hold both
    // text and binary integers.
    struct Case
    {
        const char* name;
        std::string key;
        std::string value;
        const char* type;
    };
    // The two program numbers give their length of 4 explicitly, since the first contains zero
    // bytes that would end a plain C string. In little-endian order they are 5 and -1.
    const Case cases[] {
        { "not base64", stateKey, "%%%% not a state %%%%", LV2_ATOM__String },
        { "base64 of no state", stateKey, "AAAAAAAAAAAAAAAA", LV2_ATOM__String },
        { "a large value", stateKey, std::string (4 << 20, 'A'), LV2_ATOM__String },
        { "the wrong type", stateKey, "12345678", LV2_ATOM__Int },
        { "a program that is not there", programKey, std::string ("\x05\0\0\0", 4), LV2_ATOM__Int },
        { "a negative program", programKey, std::string ("\xff\xff\xff\xff", 4), LV2_ATOM__Int },
    };

    for (const auto& c : cases)
    {
        auto plugin = instantiate();
        // Set away from the values of a new instance, so a restore that fell back to the defaults
        // would show as a change too.
        block (*plugin, {}, { { "NOTE_LENGTH", 321.0f }, { "OCTAVE_RANGE", 3.0f }, { "STRUM_ONLY", 1.0f } });
        const auto before = saved (*plugin);

        // Hands the value straight to the plug-in's restore function. The status is not checked,
        // because what counts here is that the parameters stay put.
        plugin->restoreValue (c.key, c.value.data(), c.value.size(), plugin->urids().map (c.type));

        EXPECT_TRUE (lilv_state_equals (before.get(), saved (*plugin).get())) << c.name;
    }
}

// The framework sizes the decoded block from the number before the dot: each of these once asked
// for more memory than there is, and the exception ended the host.
TEST_F (KestrixLV2State, StateStringsDeclaringMoreThanTheirTextHoldsLeaveTheParametersAsTheyWere)
{
    // Each number is far larger than the single character after the dot can fill. The last two are
    // the largest unsigned and signed 32-bit values, and -1 read as unsigned 32-bit is 4294967295
    // again.
    const char* const crafted[] { "-1.A", "4294967295.A", "2147483647.A" };

    // The direct call shows the status the plug-in returns, while lilv_state_restore returns
    // nothing. On that route the unchanged parameters are the only evidence.
    for (const auto* throughLilv : { "directly", "through lilv_state_restore" })
    {
        for (const auto* text : crafted)
        {
            auto plugin = instantiate();
            block (*plugin, {}, { { "NOTE_LENGTH", 321.0f }, { "OCTAVE_RANGE", 3.0f }, { "STRUM_ONLY", 1.0f } });
            const auto before = saved (*plugin);

            if (std::string (throughLilv) == "directly")
            {
                // The size includes the terminating zero, as LV2 counts it for strings.
                EXPECT_NE (plugin->restoreValue (stateKey, text, std::strlen (text) + 1, plugin->urids().map (LV2_ATOM__String)), LV2_STATE_SUCCESS) << text;
            }
            else
            {
                const auto preset = presetWithStateString (*plugin, text);
                ASSERT_NE (preset, nullptr);
                plugin->restoreState (preset.get());
            }

            EXPECT_TRUE (lilv_state_equals (before.get(), saved (*plugin).get())) << text << ", " << throughLilv;
        }
    }
}

TEST_F (KestrixLV2State, StateStringInAPresetRestoresThroughLilv)
{
    auto original = instantiate();
    block (*original, {}, { { "OCTAVE_RANGE", 3.0f }, { "STRUM_ONLY", 1.0f }, { "KESTRIX", 0.0f } });

    // Keys held back, three octaves, as the original plays.
    auto restored = instantiate();
    // The string is taken from the original's own save, so it is a valid one, and only the way
    // into the second instance differs from the project test.
    const auto preset = presetWithStateString (*restored, original->storedString (stateKey));
    ASSERT_NE (preset, nullptr);
    restored->restoreState (preset.get());

    EXPECT_EQ (block (*restored, lowChord), std::vector<Event> {});
    EXPECT_EQ (topOfRow (*restored), 31 + 24);
}
