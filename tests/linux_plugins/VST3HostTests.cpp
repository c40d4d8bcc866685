// Kestrix's VST3 plug-in in a host of the project's own, on the SDK's interfaces alone: the
// module entered, the component and its controller created and connected, note events and
// parameter changes in, events out, the state saved and restored through the component. The
// strum rules come from the same model the engine's own tests use.

#include "ParameterDefinitions.h"
#include "Vst3Host.h"
#include "support/StateDocuments.h"
#include "support/StrumModel.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>

using namespace kestrix;

namespace
{
constexpr int32_t blockLength = 64;

std::vector<Event> asEvents (const std::vector<vst3host::MidiEvent>& midi)
{
    std::vector<Event> events;

    for (const auto& e : midi)
        events.push_back ({ { e.bytes.begin(), e.bytes.end() }, e.frame });

    return events;
}

std::vector<vst3host::MidiEvent> asMidi (const std::vector<Event>& events)
{
    std::vector<vst3host::MidiEvent> midi;

    for (const auto& e : events)
        midi.push_back ({ e.position, { e.bytes.begin(), e.bytes.end() } });

    return midi;
}

bool isNoteOn (const Event& e) { return e.bytes.size() == 3 && (e.bytes[0] & 0xf0) == 0x90 && e.bytes[2] != 0; }
bool isNoteOff (const Event& e) { return e.bytes.size() == 3 && (e.bytes[0] & 0xf0) == 0x80; }
int channelOf (const Event& e) { return (e.bytes[0] & 0x0f) + 1; }

/** Plain values of the plug-in's own parameters, as a host's automation sets them. */
using PlainValues = std::vector<std::pair<const ParameterSet::Definition*, double>>;

double normalisedFor (const ParameterSet::Definition& definition, double plainValue)
{
    return (plainValue - definition.minimum) / (definition.maximum - definition.minimum);
}

//==============================================================================
class KestrixVST3 : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        module = std::make_unique<vst3host::Module> (vst3host::Module::libraryInBundle (KESTRIX_VST3_BUNDLE));
    }

    static void TearDownTestSuite() { module.reset(); }

    static std::unique_ptr<vst3host::Plugin> instantiate (const vst3host::ProcessSetup& setup = {})
    {
        return std::make_unique<vst3host::Plugin> (*module, setup);
    }

    /** Host automation of the plug-in's own parameters, by their plain values. */
    static std::vector<vst3host::ParameterChange> changes (const vst3host::Plugin& plugin, const PlainValues& plainValues)
    {
        std::vector<vst3host::ParameterChange> result;

        for (const auto& [definition, value] : plainValues)
            result.push_back ({ plugin.parameterId (definition->name), normalisedFor (*definition, value), 0 });

        return result;
    }

    /** One block with these events and parameter changes; its events out. */
    static std::vector<Event> block (vst3host::Plugin& plugin, const std::vector<Event>& midi, const PlainValues& plainValues = {})
    {
        return asEvents (plugin.process (blockLength, asMidi (midi), changes (plugin, plainValues)));
    }

    /** The note that a strum to the top of the row plays, after the held keys re-based the
        plate at its left edge; -1 when none. */
    static int topOfRow (vst3host::Plugin& plugin)
    {
        for (const auto& e : block (plugin, {}, { { &ParameterSet::plate, ParameterSet::plate.maximum } }))
            if (isNoteOn (e) && channelOf (e) == 1)
                return e.bytes[1];

        return -1;
    }

    /** The controller's values of the plug-in's five parameters and of the wrapper's bypass,
        by name, as the floats the processor keeps. */
    static std::map<std::string, float> parameterValues (const vst3host::Plugin& plugin)
    {
        std::map<std::string, float> values;

        for (const auto* definition : ParameterSet::all)
            values[definition->name] = (float) plugin.normalised (plugin.parameterId (definition->name));

        for (const auto& info : plugin.parameters())
            if ((info.flags & Steinberg::Vst::ParameterInfo::kIsBypass) != 0)
                values["host bypass"] = (float) plugin.normalised (info.id);

        return values;
    }

    static inline std::unique_ptr<vst3host::Module> module;
};

// Keys on channel 2, so the keys passed through tell themselves apart from strummed notes.
const std::vector<Event> lowChord { noteOn (24, 90, 2), noteOn (28, 91, 2), noteOn (31, 92, 2) };

const PlainValues otherSettings {
    { &ParameterSet::noteLength, 321.0 },
    { &ParameterSet::octaveRange, 3.0 },
    { &ParameterSet::strumOnly, 1.0 },
    { &ParameterSet::plate, 0.0 }
};
}

//==============================================================================
TEST_F (KestrixVST3, ListsItsParametersAndTakesTheWheelsThroughMidiMapping)
{
    auto plugin = instantiate();

    for (const auto* definition : ParameterSet::all)
    {
        const auto id = plugin->parameterId (definition->name);
        EXPECT_FLOAT_EQ ((float) plugin->normalised (id), (float) normalisedFor (*definition, definition->defaultValue)) << definition->name;
    }

    // The framework's wrapper maps every controller, the pitch wheel and channel pressure on
    // every channel to a parameter of its own, which it turns back into MIDI.
    Steinberg::FUnknownPtr<Steinberg::Vst::IMidiMapping> mapping (&plugin->controller());
    ASSERT_NE (mapping, nullptr);

    for (const Steinberg::int16 channel : { 0, 15 })
    {
        for (const Steinberg::Vst::CtrlNumber number : std::array<Steinberg::Vst::CtrlNumber, 2> { 1, Steinberg::Vst::kPitchBend })
        {
            Steinberg::Vst::ParamID id = Steinberg::Vst::kNoParamId;
            EXPECT_EQ (mapping->getMidiControllerAssignment (0, channel, number, id), Steinberg::kResultOk);
            EXPECT_NE (id, Steinberg::Vst::kNoParamId);
        }
    }
}

TEST_F (KestrixVST3, ControllersAndChannelPressureReachThePlugInOnTheirChannels)
{
    auto plugin = instantiate();
    StrumModel model;
    model.prepare();

    for (const int channel : { 1, 2, 16 })
    {
        const Event pressure { { (juce::uint8) (0xd0 | (channel - 1)), 77 }, 7 };
        const std::vector<Event> input { controller (1, 0, channel, 3), controller (7, 100, channel, 5), pitchWheel (1234, channel, 6), pressure };
        EXPECT_EQ (block (*plugin, input), model.process (input, 0)) << "channel " << channel;
    }

    // The mod wheel set the note length.
    EXPECT_FLOAT_EQ ((float) plugin->normalised (plugin->parameterId (ParameterSet::noteLength.name)), 0.0f);
}

//==============================================================================
TEST_F (KestrixVST3, HeldKeysAndPitchWheelSweepsStrumByTheRules)
{
    auto plugin = instantiate();
    StrumModel model;
    model.prepare();

    // Long notes, so that no note-off falls due while the sweep runs.
    block (*plugin, {}, { { &ParameterSet::noteLength, 1500.0 }, { &ParameterSet::octaveRange, 2.0 } });
    model.values.noteLength = 1500.0f;
    model.values.octaveRange = 2.0f;

    std::vector<std::vector<Event>> blocks { { noteOn (60, 90, 2), noteOn (64, 91, 2), noteOn (67, 92, 2), pitchWheel (0) } };
    for (int value = 0; value <= 16383; value += 1024)
        blocks.push_back ({ pitchWheel (value) });
    for (int value = 16383; value >= 0; value -= 1500)
        blocks.push_back ({ pitchWheel (value, 3, 17) });
    blocks.push_back ({ noteOff (64, 2), pitchWheel (9000) });

    std::vector<int> strummed;

    for (const auto& input : blocks)
    {
        const auto output = block (*plugin, input);
        ASSERT_EQ (output, model.process (input, 0));

        for (const auto& e : output)
            if (isNoteOn (e) && channelOf (e) == 1)
                strummed.push_back (e.bytes[1]);
    }

    // Up the row of the three keys over two octaves, then back down.
    EXPECT_EQ (strummed, (std::vector<int> { 64, 67, 72, 76, 79, 76, 72, 67, 64, 60 }));
}

TEST_F (KestrixVST3, HostAutomationOfThePlateStrumsByTheRulesInEitherProcessMode)
{
    for (const auto mode : { Steinberg::Vst::kRealtime, Steinberg::Vst::kOffline })
    {
        auto plugin = instantiate ({ 44100.0, 256, mode });
        StrumModel model;
        model.prepare();

        block (*plugin, {}, { { &ParameterSet::noteLength, 1500.0 }, { &ParameterSet::octaveRange, 1.0 } });
        model.values.noteLength = 1500.0f;
        model.values.octaveRange = 1.0f;

        std::vector<int> strummed;

        for (const int plate : { 0, 4000, 9000, 16383, 12000, 100 })
        {
            const auto input = plate == 0 ? lowChord : std::vector<Event> {};
            const auto output = block (*plugin, input, { { &ParameterSet::plate, plate } });
            model.values.plate = (float) plate;
            ASSERT_EQ (output, model.process (input, 0)) << "mode " << mode << ", plate " << plate;

            for (const auto& e : output)
                if (isNoteOn (e) && channelOf (e) == 1)
                    strummed.push_back (e.bytes[1]);
        }

        EXPECT_EQ (strummed, (std::vector<int> { 28, 31, 28, 24 })) << "mode " << mode;
    }
}

TEST_F (KestrixVST3, EveryStrummedNoteIsSwitchedOffAfterTheNoteLength)
{
    constexpr auto noteLengthMs = 30;
    auto plugin = instantiate();
    block (*plugin, {}, { { &ParameterSet::noteLength, noteLengthMs }, { &ParameterSet::octaveRange, 1.0 } });
    block (*plugin, { noteOn (60, 90, 2), noteOn (64, 91, 2), noteOn (67, 92, 2), pitchWheel (0) });

    using Clock = std::chrono::steady_clock;
    std::map<int, Clock::time_point> struckAt;
    std::map<int, int> noteOffs;

    for (const int value : { 8192, 16383 })
    {
        const auto before = Clock::now();

        for (const auto& e : block (*plugin, { pitchWheel (value) }))
            if (isNoteOn (e))
                struckAt[e.bytes[1]] = before;
    }
    ASSERT_EQ (struckAt.size(), 2u);

    const auto deadline = Clock::now() + std::chrono::seconds (5);

    while (noteOffs.size() < struckAt.size() && Clock::now() < deadline)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (2));

        for (const auto& e : block (*plugin, {}))
        {
            ASSERT_TRUE (isNoteOff (e)) << e;
            EXPECT_EQ (channelOf (e), 1);
            ++noteOffs[e.bytes[1]];
            // The plug-in's clock counts whole milliseconds, so a note may end up to one sooner.
            EXPECT_GE (Clock::now() - struckAt.at (e.bytes[1]), std::chrono::milliseconds (noteLengthMs - 1)) << e;
        }
    }

    for (const auto& [note, time] : struckAt)
        EXPECT_EQ (noteOffs[note], 1) << note;
}

TEST_F (KestrixVST3, WhileTheHostRendersOfflineNoteLengthsCountTheSamplesRun)
{
    // kOffline says the host renders as fast as it can: here without a pause.
    constexpr auto noteLengthMs = 30;
    constexpr auto lengthInSamples = noteLengthMs * 48;
    auto plugin = instantiate ({ 48000.0, blockLength, Steinberg::Vst::kOffline });
    block (*plugin, {}, { { &ParameterSet::noteLength, noteLengthMs }, { &ParameterSet::octaveRange, 1.0 } });
    block (*plugin, { noteOn (60, 90, 2), noteOn (64, 91, 2), noteOn (67, 92, 2), pitchWheel (0) });
    ASSERT_EQ (block (*plugin, { pitchWheel (16383) }), std::vector<Event> { noteOn (67, 92) });

    auto endedIn = -1;

    for (int blockIndex = 1; blockIndex <= lengthInSamples / blockLength + 3; ++blockIndex)
    {
        for (const auto& e : block (*plugin, {}))
        {
            EXPECT_TRUE (e == noteOff (67) && endedIn < 0) << e << " in block " << blockIndex;
            endedIn = blockIndex;
        }
    }

    // The first block that starts at or after the length, or in the millisecond before it.
    EXPECT_LT ((endedIn - 1) * blockLength, lengthInSamples);
    EXPECT_GE (endedIn * blockLength, lengthInSamples - 48);
}

//==============================================================================
// The wrapper ends every state it writes with a trailer of its own: eight zero bytes, its
// private data, the private data's size as a little-endian 64-bit number and "JUCEPrivateData".
namespace
{
using Bytes = std::vector<uint8_t>;

constexpr char trailerIdentifier[] = "JUCEPrivateData";

/** A state ending in a trailer: what comes before the size, the size, the identifier. */
Bytes withTrailer (Bytes beforeSize, uint64_t privateDataSize)
{
    for (int i = 0; i < 8; ++i)
        beforeSize.push_back ((uint8_t) (privateDataSize >> (8 * i)));

    beforeSize.insert (beforeSize.end(), trailerIdentifier, trailerIdentifier + std::strlen (trailerIdentifier));
    return beforeSize;
}

/** A trailer that fits, around private data of any form. */
Bytes withPrivateData (const Bytes& processorState, const Bytes& privateData)
{
    auto state = processorState;
    state.insert (state.end(), 8, 0);
    state.insert (state.end(), privateData.begin(), privateData.end());
    return withTrailer (state, privateData.size());
}

Bytes asBytes (const void* data, size_t size)
{
    const auto* first = static_cast<const uint8_t*> (data);
    return { first, first + size };
}

/** The wrapper's own private data: a value tree holding its bypass switch. */
Bytes privateDataWithBypass (bool bypassed)
{
    juce::ValueTree privateData (trailerIdentifier);
    privateData.setProperty ("Bypass", bypassed, nullptr);
    juce::MemoryOutputStream out;
    privateData.writeToStream (out);
    return asBytes (out.getData(), out.getDataSize());
}

/** A value tree's name, then a compressed count of 2^31 - 1: the reader believes every count. */
Bytes privateDataCounting (int numCountsBefore)
{
    Bytes bytes (trailerIdentifier, trailerIdentifier + sizeof (trailerIdentifier));
    bytes.insert (bytes.end(), (size_t) numCountsBefore, 0);

    for (const auto byte : { 4, 0xff, 0xff, 0xff, 0x7f })
        bytes.push_back ((uint8_t) byte);

    return bytes;
}

/** The processor's own state, without a trailer, as an older host may hand it over. */
Bytes threeOctavesKeysHeldBack()
{
    const auto blob = blobOf ("<Parameters><PARAM id=\"OCTAVE_RANGE\" value=\"3.0\"/>"
                              "<PARAM id=\"STRUM_ONLY\" value=\"1.0\"/></Parameters>");
    return asBytes (blob.getData(), blob.getSize());
}
}

class KestrixVST3State : public KestrixVST3
{
protected:
    /** An instance whose every parameter is away from its default. */
    static std::unique_ptr<vst3host::Plugin> instantiateWithOtherSettings()
    {
        auto plugin = instantiate();
        block (*plugin, {}, otherSettings);
        return plugin;
    }

    /** Hands the instance a state as a host restoring a project does, with either kind of
        stream; whatever it says, the parameters and the state stay as they were and it plays on. */
    static void expectNothingChangedBy (const Bytes& state)
    {
        for (const auto kind : { vst3host::StreamKind::sizeable, vst3host::StreamKind::plain })
        {
            auto plugin = instantiateWithOtherSettings();
            const auto before = parameterValues (*plugin);
            const auto stateBefore = plugin->getState();

            plugin->setState (state, kind);

            EXPECT_EQ (parameterValues (*plugin), before) << "stream kind " << (int) kind;
            EXPECT_EQ (plugin->getState(), stateBefore) << "stream kind " << (int) kind;
            EXPECT_EQ (block (*plugin, lowChord), std::vector<Event> {}) << "stream kind " << (int) kind;
            EXPECT_EQ (topOfRow (*plugin), 31 + 24) << "stream kind " << (int) kind;
        }
    }

    /** A saved state without the trailer the wrapper wrote around its bypass switch. */
    static Bytes processorStateIn (const Bytes& saved)
    {
        const auto trailerLength = 8 + privateDataWithBypass (false).size() + 8 + std::strlen (trailerIdentifier);
        EXPECT_GT (saved.size(), trailerLength);
        return { saved.begin(), saved.end() - (std::ptrdiff_t) std::min (trailerLength, saved.size()) };
    }

    /** A state of 46 bytes whose trailer's size leaves the wrapper `remainder` bytes of its own
        state to hand the processor once the arithmetic wraps around. */
    static Bytes stateWhoseRemainderWrapsTo (uint32_t remainder)
    {
        constexpr size_t size = 46, trailer = 8 + 15;
        const auto privateDataSize = (uint64_t) (size - trailer - 8) - remainder;
        auto state = withTrailer (Bytes (size - trailer, 0), privateDataSize);
        EXPECT_EQ (state.size(), size);
        return state;
    }
};

TEST_F (KestrixVST3State, StateRestoresTheSameParametersAndBytesInANewInstance)
{
    auto original = instantiateWithOtherSettings();
    const auto state = original->getState();
    ASSERT_FALSE (state.empty());
    EXPECT_NE (state, instantiate()->getState());

    for (const auto kind : { vst3host::StreamKind::sizeable, vst3host::StreamKind::plain, vst3host::StreamKind::sizeableInPieces })
    {
        auto restored = instantiate();
        EXPECT_TRUE (restored->setState (state, kind));

        EXPECT_EQ (parameterValues (*restored), parameterValues (*original)) << "stream kind " << (int) kind;
        EXPECT_EQ (restored->getState(), state) << "stream kind " << (int) kind;

        // And it plays like the original: keys held back, three octaves.
        EXPECT_EQ (block (*restored, lowChord), std::vector<Event> {});
        EXPECT_EQ (topOfRow (*restored), 31 + 24);
    }
}

TEST_F (KestrixVST3State, StatesTheWrapperWroteRestoreWithTheirBypass)
{
    auto plugin = instantiate();
    const auto defaults = plugin->getState();

    plugin->setState (threeOctavesKeysHeldBack());
    const auto saved = plugin->getState();
    EXPECT_NE (saved, defaults);

    const auto ownTrailer = [processorState = processorStateIn (saved)] (bool bypassed) { return withPrivateData (processorState, privateDataWithBypass (bypassed)); };
    EXPECT_EQ (saved, ownTrailer (false));

    for (const auto bypassed : { true, false })
    {
        EXPECT_TRUE (plugin->setState (ownTrailer (bypassed))) << "bypassed " << bypassed;
        EXPECT_EQ (plugin->getState(), ownTrailer (bypassed)) << "bypassed " << bypassed;
    }
}

TEST_F (KestrixVST3State, EmptyAndForeignStatesChangeNothing)
{
    expectNothingChangedBy ({});
    expectNothingChangedBy ({ 'V', 'C', '2', '!' });
    expectNothingChangedBy (Bytes (4096, 0xff));
}

// The wrapper reads the size of its private data from the end of the state; these sizes send
// its arithmetic outside the state. A read just past the state may find memory that is mapped,
// so the sanitizer builds see every case fail where a plain build sees some crash.
TEST_F (KestrixVST3State, TrailerSizeOfATebibyteChangesNothing)
{
    const auto state = withTrailer (Bytes (8, 0), 0x0000010000000064);
    ASSERT_EQ (state.size(), 31u);
    expectNothingChangedBy (state);
}

TEST_F (KestrixVST3State, TrailerSizeWrappingTheRemainderTo4096BytesChangesNothing)
{
    expectNothingChangedBy (stateWhoseRemainderWrapsTo (4096));
}

TEST_F (KestrixVST3State, TrailerSizeWrappingTheRemainderToAMillionBytesChangesNothing)
{
    expectNothingChangedBy (stateWhoseRemainderWrapsTo (1000000));
}

TEST_F (KestrixVST3State, TrailersThatDoNotFitTheStateChangeNothing)
{
    struct Case
    {
        const char* name;
        Bytes state;
    };
    const Case cases[] {
        { "private data one byte longer than the state", withTrailer (Bytes (8, 0), 1) },
        { "a trailer alone, without the zero bytes", withTrailer ({}, 0) },
        { "the largest size", withTrailer (Bytes (8, 0), ~uint64_t {}) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        expectNothingChangedBy (c.state);
    }
}

// The wrapper's reader of its private data believes every count it reads; only the two forms
// it writes may move its bypass switch, here from on.
TEST_F (KestrixVST3State, PrivateDataOfAnyOtherFormChangesNothing)
{
    struct Case
    {
        const char* name;
        Bytes privateData;
    };
    const Case cases[] {
        { "2^31 - 1 properties in 21 bytes", privateDataCounting (0) },
        { "2^31 - 1 children in 22 bytes", privateDataCounting (1) },
        { "nothing", {} },
        { "a tree of another name", Bytes (8, 'x') },
    };

    auto plugin = instantiateWithOtherSettings();
    const auto processorState = processorStateIn (plugin->getState());
    plugin->setState (withPrivateData (processorState, privateDataWithBypass (true)));
    const auto before = plugin->getState();
    const auto valuesBefore = parameterValues (*plugin);
    ASSERT_EQ (before, withPrivateData (processorState, privateDataWithBypass (true)));

    for (const auto& c : cases)
    {
        plugin->setState (withPrivateData (processorState, c.privateData));
        EXPECT_EQ (plugin->getState(), before) << c.name;
        EXPECT_EQ (parameterValues (*plugin), valuesBefore) << c.name;
    }
}
