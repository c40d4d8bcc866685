#pragma once

#include <lilv/lilv.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

//==============================================================================
/**
    A small LV2 host on lilv, as ordinary hosts are: it maps URIs, offers the block lengths as
    options, promises bounded block lengths, connects every port and runs plug-ins block by block
    with atom MIDI in and out. The tests and the peer benchmarks drive plug-ins through it.

    Thread: one thread at a time, as a host's audio thread runs a plug-in.
*/
namespace lv2host
{
/** One MIDI event of a block: its frame in the block and its bytes. */
struct MidiEvent
{
    int64_t frame = 0;
    std::vector<uint8_t> bytes;

    bool operator== (const MidiEvent& other) const { return frame == other.frame && bytes == other.bytes; }
};

//==============================================================================
/** URIDs for URIs and back, as a host's URID map and unmap features. */
class UridMap
{
public:
    UridMap();

    LV2_URID map (const std::string& uri);
    const char* unmap (LV2_URID urid) const;

    LV2_URID_Map mapFeature;
    LV2_URID_Unmap unmapFeature;

private:
    std::map<std::string, LV2_URID> ids;
    std::vector<std::unique_ptr<std::string>> uris;
};

//==============================================================================
/** The world of LV2 bundles that lilv finds on LV2_PATH. */
class World
{
public:
    World();
    ~World();

    const LilvPlugin* findPlugin (const std::string& uri) const;
    LilvWorld* get() const noexcept { return world; }

private:
    LilvWorld* world = nullptr;
};

//==============================================================================
/** What a host offers a plug-in when it instantiates it. */
struct HostOffer
{
    double sampleRate = 48000.0;
    int64_t maxBlockLength = 64;
    bool uridMap = true;
    bool uridUnmap = true;
    bool options = true;
    bool maxBlockLengthOption = true;
    bool boundedBlockLength = true;
};

//==============================================================================
/** One plug-in instance with its ports connected: an atom sequence in, an atom sequence out,
    each control port at its default unless set. */
class Instance
{
public:
    Instance (const World& world, const std::string& uri, const HostOffer& offer = {});
    ~Instance();

    /** False when the plug-in refused what was offered. */
    bool isValid() const noexcept { return instance != nullptr; }

    void setControl (const std::string& symbol, float value);

    /** Input for the next blocks, until replaced: MIDI events and patch:Set messages. */
    void clearInput();
    void addMidi (int64_t frame, const std::vector<uint8_t>& bytes);
    void addPatchSet (const std::string& propertyUri, float value);
    void addPatchSetString (const std::string& propertyUri, const std::string& value);

    /** Runs one block on the input given, which stays for the next block unless cleared. */
    void run (uint32_t frames);

    /** The MIDI events of the last block's output. */
    std::vector<MidiEvent> midiOutput() const;

    /** The plug-in's state as the LV2 state interface gives it, and back into a plug-in. */
    LilvState* saveState();
    void restoreState (const LilvState* state);

    /** The state interface itself, for a host that hands it a value of its own choosing. */
    const LV2_State_Interface* stateInterface() const;
    LV2_Handle handle() const;

    /** Hands the plug-in one stored value through its state interface, as a host restoring a
        project does; the answer is the interface's status. */
    LV2_State_Status restoreValue (const std::string& keyUri, const void* value, size_t size, LV2_URID type);

    /** The text the plug-in stores under the key when a host saves its state, up to its zero byte. */
    std::string storedString (const std::string& keyUri);

    UridMap& urids() noexcept { return *uridMap; }

private:
    /** Queues a patch:Set of the property, its value written by `writeValue` into the forge. */
    template <typename WriteValue>
    void addPatchSetWith (const std::string& propertyUri, WriteValue&& writeValue);

    void connectPorts();
    void beginInput();

    const World& world;
    const LilvPlugin* plugin = nullptr;
    std::unique_ptr<UridMap> uridMap;
    LilvInstance* instance = nullptr;

    std::vector<LV2_Options_Option> options;
    int64_t maxBlockLength = 0;
    std::vector<LV2_Feature> features;
    std::vector<const LV2_Feature*> featureList;

    std::vector<float> controls;
    std::map<std::string, uint32_t> controlIndexBySymbol;
    std::vector<uint64_t> inputStorage, outputStorage;
    uint32_t inputPort = UINT32_MAX, outputPort = UINT32_MAX;
    LV2_URID chunkType = 0;
    struct InputWriter;
    std::unique_ptr<InputWriter> input;
};
}
