#pragma once

// A small AAX host: it loads a plug-in library with dlopen, records the description the
// library gives, and drives instances through the calls that real hosts make.

#include "StandInAAX.h"
#include "support/RealtimeChecker.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace host
{
using namespace aaxstandin;

/** The seven entry points of a loaded library. */
class PluginLibrary final
{
public:
    explicit PluginLibrary (const std::string& path);
    ~PluginLibrary();

    ACFStartupFn startup = nullptr;
    ACFRegisterPluginFn registerPlugin = nullptr;
    ACFRegisterComponentFn registerComponent = nullptr;
    ACFGetClassFactoryFn getClassFactory = nullptr;
    ACFCanUnloadNowFn canUnloadNow = nullptr;
    ACFShutdownFn shutdown = nullptr;
    ACFGetSDKVersionFn getSDKVersion = nullptr;

    PluginLibrary (const PluginLibrary&) = delete;
    PluginLibrary& operator= (const PluginLibrary&) = delete;

private:
    void* handle = nullptr;
};

/** The Kestrix library, loaded and started once for the whole run. */
PluginLibrary& kestrix();

struct HostLog final : HostServices
{
    void log (const char* text) override              { lines.emplace_back (text); }
    void assertionFailed (const char* text) override  { lines.emplace_back (std::string ("assert: ") + text); }

    std::vector<std::string> lines;
};

//==============================================================================
struct ComponentRecord
{
    std::vector<std::string> fields;                          // "kind index [details]", in call order
    std::vector<std::pair<Property, std::int32_t>> properties;
    ProcessProc processProc = nullptr;

    std::int32_t property (Property) const;
};

struct EffectRecord
{
    std::vector<std::string> names;
    std::vector<std::uint32_t> categories;
    CreateParametersProc createParameters = nullptr;
    CreateGUIProc createGUI = nullptr;
    std::vector<ComponentRecord> components;
};

/** How the host's collection misbehaves during a scan. */
enum class Refusal
{
    none,
    effectDescriptor,          // cannot create the effect descriptor
    componentDescriptor,       // cannot create a component descriptor
    property,                  // answers an error to a property
    propertyThrowsStd,         // throws a standard exception from a property
    propertyThrowsUnknown      // throws something else from a property
};

/** The outcome of ACFStartup and ACFRegisterPlugin, as the host saw them. */
struct Scan
{
    Result result = result::ok;
    std::vector<std::string> calls;   // the collection-level calls, in order
    EffectRecord effect;
    const void* pluginDefinition = nullptr;
    std::vector<std::string> log;
};

Scan scan (PluginLibrary&, Refusal = Refusal::none);

/** The Kestrix description, scanned once. */
const Scan& kestrixScan();

//==============================================================================
/** One plug-in instance with its processing context, MIDI nodes and automation. */
class Instance final : private HostController
{
public:
    /** Whether the instance is initialised as it is made, as hosts do, or left to the test. */
    enum class Start { initialised, uninitialised };

    explicit Instance (const EffectRecord&, Start = Start::initialised);
    ~Instance() override;

    EffectParametersInterface& parameters() const noexcept  { return *effectParameters; }
    Result initialize()                                      { return effectParameters->initialize (this); }

    /** Runs one block and returns what the plug-in posted to the MIDI output node. */
    std::vector<MidiPacket> process (std::vector<MidiPacket> input, std::int32_t numSamples);

    /** Runs one block as process() does, with the processing callback under the real-time check. */
    struct CheckedBlock
    {
        std::vector<MidiPacket> output;
        realtime::Findings violations, exempted;
    };

    CheckedBlock processChecked (std::vector<MidiPacket> input, std::int32_t numSamples);

    double value (const std::string& id) const;
    void setValue (const std::string& id, double normalised);

    /** A size request followed by a data request on the calling thread. */
    std::vector<std::uint8_t> saveChunk (std::uint32_t type);
    Result restoreChunk (std::uint32_t type, std::vector<std::uint8_t> data);

    std::int32_t bypassPort() const noexcept  { return bypassPortValue; }

    /** What the plug-in told the host: "touch ID", "release ID" or "value ID". */
    std::vector<std::string> automation;
    std::map<std::string, double> publishedValues;

private:
    double getSampleRate() const override  { return 48000.0; }
    void postPacket (std::int32_t fieldIndex, const void* data, std::uint32_t size) override;
    void touchParameter (const char* id) override    { automation.push_back (std::string ("touch ") + id); }
    void releaseParameter (const char* id) override  { automation.push_back (std::string ("release ") + id); }
    void parameterValuePublished (const char* id, double value) override;

    struct InputNode final : MidiNode
    {
        const MidiStream& getIncoming() const noexcept override  { return stream; }
        Result postPacket (const MidiPacket&) noexcept override  { return result::unimplemented; }
        std::vector<MidiPacket> packets;
        MidiStream stream;
    };

    struct OutputNode final : MidiNode
    {
        const MidiStream& getIncoming() const noexcept override  { return stream; }
        Result postPacket (const MidiPacket& p) noexcept override { posted.push_back (p); return result::ok; }
        std::vector<MidiPacket> posted;
        MidiStream stream;
    };

    void loadBlock (std::vector<MidiPacket> input, std::int32_t numSamples);

    ProcessProc processProc = nullptr;
    EffectParametersInterface* effectParameters = nullptr;
    float* const* noAudio = nullptr;
    std::int32_t bufferLength = 0, bypassPortValue = 0;
    InputNode midiIn;
    OutputNode midiOut;
    std::uint64_t privateData[4] {};
    void* fields[10] {};
};

/** Builds a MIDI packet from up to four bytes. */
MidiPacket packet (std::uint32_t timestamp, std::vector<std::uint8_t> bytes);
}
