/*
 * Hosts one LV2 MIDI effect through lilv: it offers the plug-in a chosen set of features, connects
 * its ports to buffers held here and exchanges atom sequences with it block by block. A block goes
 * clearInput, then the add calls in time order, then run, then midiOutput, which reads what that
 * run left in the output buffer. Control values live in an array that the ports point into, so
 * setting, saving and restoring them all work on the same floats. State goes either through lilv
 * or straight to the plug-in's state interface, one key at a time.
 */
#include "LilvHost.h"

#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace lv2host
{
namespace
{
    // Room for thousands of events a block, far above the plug-ins' declared minimum.
    constexpr size_t sequenceBytes = 1 << 16;

    struct LilvNodeDeleter
    {
        void operator() (LilvNode* node) const { lilv_node_free (node); }
    };

    using Node = std::unique_ptr<LilvNode, LilvNodeDeleter>;
}

//==============================================================================
struct Instance::InputWriter
{
    // The frame stays open between clearInput calls. The forge updates the sizes of open frames as
    // events are written, so run() can pass the sequence on without closing it.
    LV2_Atom_Forge forge;
    LV2_Atom_Forge_Frame sequenceFrame;
};

//==============================================================================
UridMap::UridMap()
{
    // The features carry this object's address, so it must not move once they are handed out.
    // Instance keeps it behind a unique_ptr for that.
    mapFeature.handle = this;
    mapFeature.map = [] (LV2_URID_Map_Handle handle, const char* uri) {
        return static_cast<UridMap*> (handle)->map (uri);
    };
    unmapFeature.handle = this;
    unmapFeature.unmap = [] (LV2_URID_Unmap_Handle handle, LV2_URID urid) {
        return static_cast<UridMap*> (handle)->unmap (urid);
    };
}

// A URI gets its number on first sight and keeps it. Numbers are the position in uris plus one,
// because 0 is not a valid URID: the first URI gets 1, the second 2.
LV2_URID UridMap::map (const std::string& uri)
{
    const auto found = ids.find (uri);

    if (found != ids.end())
        return found->second;

    // Each string has its own allocation, so pointers given out by unmap stay valid when the
    // vector grows.
    uris.push_back (std::make_unique<std::string> (uri));
    const auto urid = (LV2_URID) uris.size();
    ids.emplace (uri, urid);
    return urid;
}

const char* UridMap::unmap (LV2_URID urid) const
{
    // Numbers run from 1 to uris.size(): after three URIs, 3 finds uris[2], while 0 and 4 give
    // null.
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1]->c_str() : nullptr;
}

//==============================================================================
World::World() : world (lilv_world_new())
{
    // Finds the installed LV2 bundles on the search path, which findPlugin relies on.
    lilv_world_load_all (world);
}

World::~World()
{
    lilv_world_free (world);
}

// The node is needed only for the lookup. The plug-in returned belongs to the world and must not
// be freed, and it is null when the URI is not installed.
const LilvPlugin* World::findPlugin (const std::string& uri) const
{
    Node node { lilv_new_uri (world, uri.c_str()) };
    return lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), node.get());
}

//==============================================================================
Instance::Instance (const World& w, const std::string& uri, const HostOffer& offer)
    : world (w), plugin (w.findPlugin (uri)), uridMap (std::make_unique<UridMap>()), maxBlockLength (offer.maxBlockLength)
{
    // A plug-in that is not installed is an error of the setup and throws, unlike a refusal
    // further down, which leaves instance null for the caller to test.
    if (plugin == nullptr)
        throw std::runtime_error ("no LV2 plug-in " + uri);

    // The option points at the member, not at a copy, so the value stays readable as long as the
    // instance lives. Its 64-bit size matches the Long type declared.
    if (offer.maxBlockLengthOption)
        options.push_back ({ LV2_OPTIONS_INSTANCE, 0, uridMap->map (LV2_BUF_SIZE__maxBlockLength),
                             sizeof (maxBlockLength), uridMap->map (LV2_ATOM__Long), &maxBlockLength });
    // The zeroed entry ends the list. It is added even when no option precedes it, so the plug-in
    // then sees an empty list.
    options.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });

    if (offer.uridMap)
        features.push_back ({ LV2_URID__map, &uridMap->mapFeature });
    if (offer.uridUnmap)
        features.push_back ({ LV2_URID__unmap, &uridMap->unmapFeature });
    if (offer.options)
        features.push_back ({ LV2_OPTIONS__options, options.data() });
    if (offer.boundedBlockLength)
        features.push_back ({ LV2_BUF_SIZE__boundedBlockLength, nullptr });

    // Addresses are taken once all features are in, because a push_back could move the earlier
    // ones and leave the pointers dangling. The null after them ends the list for lilv.
    for (const auto& feature : features)
        featureList.push_back (&feature);
    featureList.push_back (nullptr);

    chunkType = uridMap->map (LV2_ATOM__Chunk);
    input = std::make_unique<InputWriter>();
    // Uses the map even if the offer hides it from the plug-in, since the host writes its own
    // atoms with it.
    lv2_atom_forge_init (&input->forge, &uridMap->mapFeature);
    // 65536 / 8 = 8192 elements. Storage in uint64_t gives the 8-byte alignment that atoms need.
    inputStorage.resize (sequenceBytes / sizeof (uint64_t));
    outputStorage.resize (sequenceBytes / sizeof (uint64_t));
    beginInput();

    instance = lilv_plugin_instantiate (plugin, offer.sampleRate, featureList.data());

    // The plug-in refused the offer. There is nothing to connect or activate, and the destructor
    // makes the same check.
    if (instance == nullptr)
        return;

    // Ports are connected before activation and the first run, so the plug-in has valid buffers
    // when it starts processing.
    connectPorts();
    lilv_instance_activate (instance);
}

Instance::~Instance()
{
    if (instance == nullptr)
        return;

    lilv_instance_deactivate (instance);
    lilv_instance_free (instance);
}

void Instance::connectPorts()
{
    auto* lilvWorld = world.get();
    Node atomPort { lilv_new_uri (lilvWorld, LV2_ATOM__AtomPort) };
    Node controlPort { lilv_new_uri (lilvWorld, LV2_CORE__ControlPort) };
    Node audioPort { lilv_new_uri (lilvWorld, LV2_CORE__AudioPort) };
    Node cvPort { lilv_new_uri (lilvWorld, LV2_CORE__CVPort) };
    Node inputPortClass { lilv_new_uri (lilvWorld, LV2_CORE__InputPort) };

    const auto numPorts = lilv_plugin_get_num_ports (plugin);
    // Sized once, before addresses of its elements go to the plug-in. Resizing it later would
    // leave the ports pointing at freed memory.
    controls.assign (numPorts, 0.0f);
    std::vector<float> defaults (numPorts, 0.0f);
    // Ports without a default come back as NaN, which is why the loop below replaces NaN with 0.
    lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());

    for (uint32_t index = 0; index < numPorts; ++index)
    {
        const auto* port = lilv_plugin_get_port_by_index (plugin, index);
        const auto isInput = lilv_port_is_a (plugin, port, inputPortClass.get());

        // There is one buffer for each direction, so this suits plug-ins with a single atom input
        // and a single atom output.
        if (lilv_port_is_a (plugin, port, atomPort.get()))
        {
            (isInput ? inputPort : outputPort) = index;
            lilv_instance_connect_port (instance, index, isInput ? inputStorage.data() : outputStorage.data());
            continue;
        }

        // Only MIDI effects are hosted here: a signal port would need a buffer of its own.
        if (lilv_port_is_a (plugin, port, audioPort.get()) || lilv_port_is_a (plugin, port, cvPort.get()))
            throw std::runtime_error ("a plug-in with signal ports");

        if (lilv_port_is_a (plugin, port, controlPort.get()))
            controls[index] = std::isnan (defaults[index]) ? 0.0f : defaults[index];

        // The symbol leads to the port index, which is also the index into controls. setControl
        // and both state callbacks look ports up this way.
        controlIndexBySymbol[lilv_node_as_string (lilv_port_get_symbol (plugin, port))] = index;
        lilv_instance_connect_port (instance, index, &controls[index]);
    }
}

void Instance::setControl (const std::string& symbol, float value)
{
    // Takes effect at the next run, as the port reads this very float. An unknown symbol throws
    // std::out_of_range.
    controls.at (controlIndexBySymbol.at (symbol)) = value;
}

//==============================================================================
void Instance::beginInput()
{
    // Rewinds the forge to the start of the buffer and opens an empty sequence. The last argument,
    // 0, makes its time stamps count frames.
    lv2_atom_forge_set_buffer (&input->forge, reinterpret_cast<uint8_t*> (inputStorage.data()), sequenceBytes);
    lv2_atom_forge_sequence_head (&input->forge, &input->sequenceFrame, 0);
}

void Instance::clearInput()
{
    // Closes the sequence left open by the last beginInput, so the forge does not keep a stale
    // frame on its stack.
    lv2_atom_forge_pop (&input->forge, &input->sequenceFrame);
    beginInput();
}

// Writes the time stamp, then the atom header, then the body padded to 8 bytes. A three-byte
// message takes 8 + 8 + 8 = 24 bytes of the buffer.
void Instance::addMidi (int64_t frame, const std::vector<uint8_t>& bytes)
{
    auto* forge = &input->forge;
    lv2_atom_forge_frame_time (forge, frame);
    lv2_atom_forge_atom (forge, (uint32_t) bytes.size(), uridMap->map (LV2_MIDI__MidiEvent));
    lv2_atom_forge_write (forge, bytes.data(), (uint32_t) bytes.size());
}

// Builds the patch:Set object around a value that the caller writes, so numbers and strings share
// one path. writeValue must write exactly one atom, the one belonging to the patch:value key.
template <typename WriteValue>
void Instance::addPatchSetWith (const std::string& propertyUri, WriteValue&& writeValue)
{
    auto* forge = &input->forge;
    LV2_Atom_Forge_Frame object;
    lv2_atom_forge_frame_time (forge, 0);
    lv2_atom_forge_object (forge, &object, 0, uridMap->map (LV2_PATCH__Set));
    lv2_atom_forge_key (forge, uridMap->map (LV2_PATCH__property));
    lv2_atom_forge_urid (forge, uridMap->map (propertyUri));
    lv2_atom_forge_key (forge, uridMap->map (LV2_PATCH__value));
    writeValue (forge);
    // Closes the object, so that the next event lands in the sequence and not inside this message.
    lv2_atom_forge_pop (forge, &object);
}

void Instance::addPatchSet (const std::string& propertyUri, float value)
{
    addPatchSetWith (propertyUri, [value] (LV2_Atom_Forge* forge) { lv2_atom_forge_float (forge, value); });
}

void Instance::addPatchSetString (const std::string& propertyUri, const std::string& value)
{
    addPatchSetWith (propertyUri, [&value] (LV2_Atom_Forge* forge) { lv2_atom_forge_string (forge, value.c_str(), (uint32_t) value.size()); });
}

void Instance::run (uint32_t frames)
{
    // A host hands the output port its whole capacity as an empty chunk before every block.
    auto* output = reinterpret_cast<LV2_Atom*> (outputStorage.data());
    // An atom's size leaves out its own 8-byte header: 65536 - 8 = 65528 bytes are free for the
    // plug-in.
    output->size = (uint32_t) (sequenceBytes - sizeof (LV2_Atom));
    output->type = chunkType;

    lilv_instance_run (instance, frames);
}

std::vector<MidiEvent> Instance::midiOutput() const
{
    std::vector<MidiEvent> events;
    const auto midiType = uridMap->map (LV2_MIDI__MidiEvent);
    const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*> (outputStorage.data());

    // After a run in which the plug-in wrote no sequence, the buffer still has the chunk type set
    // by run(), and the result is empty.
    if (sequence->atom.type != uridMap->map (LV2_ATOM__Sequence))
        return events;

    LV2_ATOM_SEQUENCE_FOREACH (sequence, event)
    {
        if (event->body.type != midiType)
            continue;

        const auto* bytes = static_cast<const uint8_t*> (LV2_ATOM_BODY_CONST (&event->body));
        // Copies the bytes, so the events stay valid after the next run overwrites the buffer.
        events.push_back ({ event->time.frames, { bytes, bytes + event->body.size } });
    }

    return events;
}

//==============================================================================
LilvState* Instance::saveState()
{
    // Called by lilv with a port symbol. It answers with the address, size and type of the float
    // in controls, or null for an unknown symbol.
    const auto portValue = [] (const char* symbol, void* userData, uint32_t* size, uint32_t* type) -> const void* {
        auto& self = *static_cast<Instance*> (userData);
        const auto found = self.controlIndexBySymbol.find (symbol);

        if (found == self.controlIndexBySymbol.end())
            return nullptr;

        *size = sizeof (float);
        *type = self.uridMap->map (LV2_ATOM__Float);
        return &self.controls[found->second];
    };

    // The caller owns the state returned and has to free it with lilv_state_free.
    return lilv_state_new_from_instance (plugin, instance, &uridMap->mapFeature, nullptr, nullptr, nullptr,
                                         nullptr, portValue, this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                                         featureList.data());
}

void Instance::restoreState (const LilvState* state)
{
    const auto setPortValue = [] (const char* symbol, void* userData, const void* value, uint32_t size, uint32_t type) {
        auto& self = *static_cast<Instance*> (userData);
        const auto found = self.controlIndexBySymbol.find (symbol);

        // Takes a value only for a known port and only as a float of the right size. Anything else
        // leaves the control as it was.
        if (found != self.controlIndexBySymbol.end() && size == sizeof (float)
            && type == self.uridMap->map (LV2_ATOM__Float))
            std::memcpy (&self.controls[found->second], value, sizeof (float));
    };

    lilv_state_restore (state, instance, setPortValue, this, 0, featureList.data());
}

const LV2_State_Interface* Instance::stateInterface() const
{
    return static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
}

LV2_Handle Instance::handle() const
{
    return lilv_instance_get_handle (instance);
}

// Plays the part of a host's store that holds a single key, which lets a test present any bytes
// under any type and see the status the plug-in returns.
LV2_State_Status Instance::restoreValue (const std::string& keyUri, const void* value, size_t size, LV2_URID type)
{
    struct Stored
    {
        LV2_URID key;
        const void* value;
        size_t size;
        LV2_URID type;
    } stored { uridMap->map (keyUri), value, size, type };

    const auto retrieve = [] (LV2_State_Handle storedHandle, uint32_t wanted, size_t* sizeFound, uint32_t* typeFound, uint32_t* flags) -> const void* {
        const auto& s = *static_cast<const Stored*> (storedHandle);

        // To the plug-in, null means that the key was not stored.
        if (wanted != s.key)
            return nullptr;

        *sizeFound = s.size;
        *typeFound = s.type;
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        return s.value;
    };

    // The store lives on the stack, which is enough because retrieve is used only during this
    // call.
    return stateInterface()->restore (handle(), retrieve, &stored, 0, nullptr);
}

// The reverse of restoreValue: lets the plug-in save, keeps the text of one key and ignores the
// rest. The result is empty if the plug-in does not store that key.
std::string Instance::storedString (const std::string& keyUri)
{
    struct Store
    {
        LV2_URID key;
        std::string value;
    } store { uridMap->map (keyUri), {} };

    const auto storeValue = [] (LV2_State_Handle storeHandle, uint32_t key, const void* value, size_t size, uint32_t, uint32_t) -> LV2_State_Status {
        auto& s = *static_cast<Store*> (storeHandle);

        // Copied at once, since the value need not outlive the callback. strnlen stops at the
        // terminating zero, or at size if there is none.
        if (key == s.key)
            s.value.assign (static_cast<const char*> (value), strnlen (static_cast<const char*> (value), size));

        // Keys that are not wanted also report success, so the plug-in has no reason to break off
        // its save before the wanted one.
        return LV2_STATE_SUCCESS;
    };

    stateInterface()->save (handle(), storeValue, &store, 0, nullptr);
    return store.value;
}
}
