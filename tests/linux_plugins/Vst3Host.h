#pragma once

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstevents.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmidicontrollers.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

//==============================================================================
/**
    A small VST3 host on the SDK's interfaces alone, as a host that others could write drives a
    plug-in: it loads the module and calls its entry, creates the component and its edit
    controller, initialises and connects them, sets up processing, activates every bus and runs
    the plug-in block by block with note events and parameter changes in and events out. MIDI
    controllers, the pitch wheel and channel pressure reach the plug-in as parameter changes
    through IMidiMapping, as Ardour does (VST3PI::midi_controller, the value a fraction of 127
    or of 16383, at the event's frame); a plug-in that does not map them never sees them.
    The tests and the fuzz target drive plug-ins through it.

    Thread: one thread at a time; it stands for the host's message thread and its audio thread.
*/
namespace vst3host
{
/** One MIDI event of a block: its frame in the block and its bytes. */
struct MidiEvent
{
    int32_t frame = 0;
    std::vector<uint8_t> bytes;

    bool operator== (const MidiEvent& other) const { return frame == other.frame && bytes == other.bytes; }
};

/** A change of one parameter, normalised, at a frame of the next block. */
struct ParameterChange
{
    Steinberg::Vst::ParamID id = 0;
    double normalised = 0.0;
    int32_t frame = 0;
};

//==============================================================================
/** A module loaded and entered, until deleted; its factory knows the host. */
class Module
{
public:
    /** The library inside a bundle, where this platform's hosts look for it. */
    static std::string libraryInBundle (const std::string& bundlePath);

    /** Throws std::runtime_error when the library does not load or its entry fails. */
    explicit Module (const std::string& libraryPath);
    ~Module();

    Module (const Module&) = delete;
    Module& operator= (const Module&) = delete;

    Steinberg::IPluginFactory& factory() const noexcept { return *pluginFactory; }
    Steinberg::Vst::IHostApplication& hostContext() const noexcept;

    /** The class ID of the module's first audio processor component. */
    Steinberg::TUID const& audioComponentClass() const;

private:
    class HostApplication;

    void unload();

    void* library = nullptr;
    bool entered = false;
    std::unique_ptr<HostApplication> host;
    Steinberg::IPluginFactory* pluginFactory = nullptr;
    Steinberg::TUID componentClass {};
};

//==============================================================================
/** How the host sets up processing. */
struct ProcessSetup
{
    double sampleRate = 48000.0;
    int32_t maxBlockLength = 512;
    Steinberg::int32 processMode = Steinberg::Vst::kRealtime;
};

/** How the host hands over a state: with its size known ahead, as most hosts do, or as a plain
    stream read until it ends; or with its size known but read a little at a time, as a stream
    over a file or a socket may answer. */
enum class StreamKind
{
    sizeable,
    plain,
    sizeableInPieces
};

/** The information about a parameter that the host shows, its title in ASCII. */
struct ParameterInfo
{
    Steinberg::Vst::ParamID id = 0;
    std::string title;
    Steinberg::int32 flags = 0;
};

//==============================================================================
/** One plug-in instance, processing from its construction to its deletion. */
class Plugin
{
public:
    /** Throws std::runtime_error when the plug-in cannot be created, initialised or set up. */
    explicit Plugin (const Module& module, const ProcessSetup& setup = {});
    ~Plugin();

    Plugin (const Plugin&) = delete;
    Plugin& operator= (const Plugin&) = delete;

    /** Runs one block of `frames` on these events and changes, each in time order; the events
        that came out. Changes of the plug-in's own parameters reach its controller too. */
    std::vector<MidiEvent> process (int32_t frames, const std::vector<MidiEvent>& midi = {},
                                    const std::vector<ParameterChange>& changes = {});

    /** The component's state, and back into the component and then the controller, as a host
        restoring a project does; false when the component refused it. */
    std::vector<uint8_t> getState();
    bool setState (const std::vector<uint8_t>& state, StreamKind kind = StreamKind::sizeable);
    bool setState (const uint8_t* data, size_t size, StreamKind kind = StreamKind::sizeable);

    /** Every parameter the controller lists, in its order. */
    std::vector<ParameterInfo> parameters() const;

    /** The first parameter of that title when the controller was connected; throws
        std::out_of_range when there was none. */
    Steinberg::Vst::ParamID parameterId (const std::string& title) const;

    /** The value that the controller shows. */
    double normalised (Steinberg::Vst::ParamID id) const;

    Steinberg::Vst::IEditController& controller() const noexcept { return *editController; }

private:
    class ComponentHandler;
    class ParameterChanges;
    class EventList;

    void createAndInitialise (const Module& module);
    void connect();
    void prepareBuses();
    void activateBuses();
    void terminate();

    void addInput (const std::vector<MidiEvent>& midi, const std::vector<ParameterChange>& changes);
    void addMappedController (const MidiEvent& event, Steinberg::Vst::CtrlNumber number, double value);
    std::vector<MidiEvent> takeOutput();

    ProcessSetup setup;
    Steinberg::Vst::IComponent* vstComponent = nullptr;
    Steinberg::Vst::IEditController* editController = nullptr;
    Steinberg::Vst::IAudioProcessor* audioProcessor = nullptr;
    Steinberg::Vst::IMidiMapping* midiMapping = nullptr;
    Steinberg::Vst::IConnectionPoint* componentConnection = nullptr;
    Steinberg::Vst::IConnectionPoint* controllerConnection = nullptr;
    bool componentInitialised = false, controllerInitialised = false, active = false, processing = false;

    std::unique_ptr<ComponentHandler> handler;
    std::unique_ptr<ParameterChanges> inputChanges, outputChanges;
    std::unique_ptr<EventList> inputEvents, outputEvents;

    std::vector<std::vector<float>> audioChannels;
    std::vector<std::vector<float*>> inputChannelPointers, outputChannelPointers;
    std::vector<Steinberg::Vst::AudioBusBuffers> inputBuses, outputBuses;
    Steinberg::Vst::ProcessContext context {};
    std::map<std::string, Steinberg::Vst::ParamID> idsByTitle;
};
}
