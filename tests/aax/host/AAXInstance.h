#pragma once

// The host side of one AAX instance, as a host makes it: the parameters object, its controller,
// the processing context with its MIDI nodes, and the calls a host makes to save and restore
// chunks. The test host drives a loaded library with it; the shell's own tests and the fuzzers
// drive the shell linked in.

#include "StandInAAX.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace host
{
using namespace aaxstandin;

/** The two calls a host takes from a plug-in's description to make and to run an instance. */
struct InstanceCalls
{
    CreateParametersProc createParameters = nullptr;
    ProcessProc process = nullptr;
};

/** The processing context's fields, by index, as the Kestrix description declares them. */
namespace field
{
    constexpr std::int32_t audioInputs = 0, audioOutputs = 1, bufferLength = 2, bypass = 3,
                           midiInput = 4, midiOutput = 5, instance = 6, preparedFlag = 7,
                           meterTaps = 8, sideChain = 9, count = 10;
}

/** One plug-in instance with its processing context, MIDI nodes and automation. */
class Instance : private HostController
{
public:
    /** Whether the instance is initialised as it is made, as hosts do, or left to the caller. */
    enum class Start
    {
        initialised,
        uninitialised
    };

    /** Whether the host uninitialises the instance before deleting it, as hosts do, or deletes it as it is. */
    enum class End
    {
        uninitialiseFirst,
        deleteOnly
    };

    explicit Instance (InstanceCalls, Start = Start::initialised, End = End::uninitialiseFirst,
                       double sampleRateToReport = 48000.0);
    ~Instance() override;

    EffectParametersInterface& parameters() const noexcept { return *effectParameters; }
    HostController& controller() noexcept { return *this; }
    Result initialize() { return effectParameters->initialize (this); }

    /** Runs one block and returns what the plug-in posted to the MIDI output node. */
    std::vector<MidiPacket> process (std::vector<MidiPacket> input, std::int32_t numSamples);

    /** Runs one block as process() does, with the processing callback inside `around`, which is
        called with the callback to run: a check can watch the callback and nothing else. */
    template <typename Around>
    std::vector<MidiPacket> process (std::vector<MidiPacket> input, std::int32_t numSamples, Around&& around)
    {
        loadBlock (std::move (input), numSamples);
        around ([this] { runBlock(); });
        return midiOut.posted;
    }

    double value (const std::string& id) const;
    void setValue (const std::string& id, double normalised);

    /** What a host hears when it saves a chunk: the size request's answer and size, then the
        data request's answer and the data, cut to the size that request reports. */
    struct SavedChunk
    {
        Result sizeAnswer = result::ok, dataAnswer = result::ok;
        std::uint32_t announcedSize = 0;
        std::vector<std::uint8_t> data;
    };

    /** A size request followed by a data request on the calling thread. */
    SavedChunk saveChunkWithAnswers (std::uint32_t type);

    /** The saved chunk's data, or nothing when either request is refused. */
    std::vector<std::uint8_t> saveChunk (std::uint32_t type);
    Result restoreChunk (std::uint32_t type, std::vector<std::uint8_t> data);

    std::int32_t bypassPort() const noexcept { return bypassPortValue; }

    /** What the plug-in told the host: "touch ID", "release ID" or "value ID". */
    std::vector<std::string> automation;
    std::map<std::string, double> publishedValues;

protected:
    /** Uninitialises (if the host does) and deletes the plug-in's side. A subclass that overrides
        the callbacks below calls it from its destructor, so that it still hears what the plug-in
        says while it goes; otherwise the destructor here calls it. */
    void deleteInstance();

    // A host that checks what it is told overrides these and passes them on.
    double getSampleRate() const override { return sampleRate; }
    void postPacket (std::int32_t fieldIndex, const void* data, std::uint32_t size) override;
    void touchParameter (const char* id) override { automation.push_back (std::string ("touch ") + id); }
    void releaseParameter (const char* id) override { automation.push_back (std::string ("release ") + id); }
    void parameterValuePublished (const char* id, double value) override;

private:
    struct Node final : MidiNode
    {
        const MidiStream& getIncoming() const noexcept override { return stream; }
        Result postPacket (const MidiPacket& p) noexcept override
        {
            posted.push_back (p);
            return result::ok;
        }

        std::vector<MidiPacket> packets, posted;
        MidiStream stream;
    };

    void loadBlock (std::vector<MidiPacket> input, std::int32_t numSamples);
    void runBlock();

    ProcessProc processProc;
    std::unique_ptr<EffectParametersInterface> effectParameters;
    End end;
    double sampleRate;
    float* const* noAudio = nullptr;
    std::int32_t bufferLength = 0, bypassPortValue = 0;
    Node midiIn, midiOut;
    std::uint64_t privateData[4] {};
    void* fields[field::count] {};
};

/** Builds a MIDI packet from up to four bytes. */
MidiPacket packet (std::uint32_t timestamp, std::vector<std::uint8_t> bytes);
}
