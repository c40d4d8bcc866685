/*
 * Drives one VST3 plug-in through its whole life, from loading its library to unloading it. Module
 * opens the library, runs its entry, takes the factory and remembers the first audio effect class;
 * Plugin builds the component and controller from that and sets them up in its constructor. Each
 * process() call turns MIDI and parameter changes into the plug-in's input queues, runs one block
 * and turns the output events back into MIDI bytes. Teardown mirrors set-up and also cleans up
 * after a constructor that throws. A Plugin calls code inside its Module's library, so it must be
 * deleted before that Module.
 */
#include "Vst3Host.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#ifdef _WIN32
 #ifndef NOMINMAX
  #define NOMINMAX  // std::min and std::max stay functions
 #endif
 #include <windows.h>
#else
 #include <dlfcn.h>
#endif

using namespace Steinberg;

namespace vst3host
{
namespace
{
    /** The FUnknown of an object the host owns and outlives the plug-in's use of: references
        are not counted, one interface is offered. */
    template <typename Interface>
    class HostOwned : public Interface
    {
    public:
        // Objects are freed by the C++ owner, by unique_ptr or scope, not by release().
        virtual ~HostOwned() = default;

        // The out pointer is cleared when the interface is not offered, so a caller that tests the
        // pointer instead of the result also sees the refusal.
        tresult PLUGIN_API queryInterface (const TUID wanted, void** object) override
        {
            if (FUnknownPrivate::iidEqual (wanted, FUnknown::iid) || FUnknownPrivate::iidEqual (wanted, Interface::iid))
            {
                *object = static_cast<Interface*> (this);
                return kResultOk;
            }

            *object = nullptr;
            return kNoInterface;
        }

        // The constant 1 keeps a plug-in's unbalanced addRef or release from affecting the
        // object's lifetime, which the host decides alone.
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }
    };

    // Gives back one reference and nulls the caller's pointer, so that a second clean-up passes
    // over it. Null is accepted, which lets teardown run after a set-up that stopped half way.
    template <typename Interface>
    void releaseAndClear (Interface*& object)
    {
        if (object != nullptr)
            object->release();

        object = nullptr;
    }

    // Asks an object for another of its interfaces, or returns null if the object is null or does
    // not offer it. A successful queryInterface adds a reference, so the caller owes a release()
    // for the result.
    template <typename Interface>
    Interface* queried (FUnknown* object)
    {
        void* result = nullptr;

        if (object == nullptr || object->queryInterface (Interface::iid, &result) != kResultOk)
            return nullptr;

        return static_cast<Interface*> (result);
    }

    std::string ascii (const Vst::String128 text)
    {
        std::string result;

        for (size_t i = 0; i < 128 && text[i] != 0; ++i)
            result += text[i] < 128 ? (char) text[i] : '?';

        return result;
    }

    // Turns a result code into an exception. Anything but kResultOk counts as failure, so calls
    // with a tolerated answer, such as setProcessing, must sort that out before coming here.
    void check (tresult result, const char* what)
    {
        if (result != kResultOk)
            throw std::runtime_error (std::string (what) + " failed with " + std::to_string (result));
    }

    //==============================================================================
    /** The bytes of a state, in memory, as hosts hand them over: sizeable or not. */
    class ByteStream final : public IBStream, public ISizeableStream
    {
    public:
        // The stream owns its copy of the bytes and starts at position 0. Without initial bytes it
        // is an empty stream for the plug-in to write into.
        ByteStream (StreamKind streamKind, std::vector<uint8_t> initialBytes = {})
            : kind (streamKind), bytes (std::move (initialBytes))
        {
        }

        virtual ~ByteStream() = default;

        // Both bases derive from FUnknown, so a request for FUnknown is answered through IBStream
        // to keep the cast unambiguous. A plain stream denies ISizeableStream, which forces the
        // plug-in to read until nothing more comes.
        tresult PLUGIN_API queryInterface (const TUID wanted, void** object) override
        {
            *object = nullptr;

            if (FUnknownPrivate::iidEqual (wanted, FUnknown::iid) || FUnknownPrivate::iidEqual (wanted, IBStream::iid))
                *object = static_cast<IBStream*> (this);
            else if (kind != StreamKind::plain && FUnknownPrivate::iidEqual (wanted, ISizeableStream::iid))
                *object = static_cast<ISizeableStream*> (this);

            return *object != nullptr ? kResultOk : kNoInterface;
        }

        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }

        // Copies what lies between the cursor and the end, and reports the count. The end is not
        // an error: it answers kResultOk with a count of 0. With sizeableInPieces a state of 100
        // bytes read with a large buffer arrives as 64, then 36, then 0, so a reader has to loop
        // on the count.
        tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
        {
            if (buffer == nullptr || numBytes < 0)
                return kInvalidArgument;

            const auto wanted = kind == StreamKind::sizeableInPieces ? std::min (numBytes, pieceSize) : numBytes;
            // A seek may leave the cursor past the end; the inner max turns the negative remainder
            // into 0 instead of a negative count.
            const auto count = (int32) std::min<int64> (wanted, std::max<int64> (0, size() - cursor));

            if (count > 0)
                std::memcpy (buffer, bytes.data() + cursor, (size_t) count);

            cursor += count;

            if (numBytesRead != nullptr)
                *numBytesRead = count;

            return kResultOk;
        }

        // Overwrites in place and grows the vector when the write passes its end. With 10 bytes
        // held and the cursor at 8, writing 4 makes the size 12 and leaves the cursor there. After
        // a seek past the end, resize fills the gap with zeros.
        tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
        {
            if (buffer == nullptr || numBytes < 0)
                return kInvalidArgument;

            const auto end = (size_t) cursor + (size_t) numBytes;

            if (end > bytes.size())
                bytes.resize (end);

            std::memcpy (bytes.data() + cursor, buffer, (size_t) numBytes);
            cursor = (int64) end;

            if (numBytesWritten != nullptr)
                *numBytesWritten = numBytes;

            return kResultOk;
        }

        // Moves the cursor relative to the start, the cursor or the end. In a stream of 10 bytes,
        // kIBSeekEnd with -4 lands on 6. A position past the end is accepted, one before the start
        // is refused and leaves the cursor alone.
        tresult PLUGIN_API seek (int64 position, int32 mode, int64* result) override
        {
            // An unknown mode also picks size() here, but the test below rejects it before the
            // base is used.
            const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? cursor
                                                                          : size();

            if ((mode != kIBSeekSet && mode != kIBSeekCur && mode != kIBSeekEnd) || base + position < 0)
                return kInvalidArgument;

            cursor = base + position;

            if (result != nullptr)
                *result = cursor;

            return kResultOk;
        }

        tresult PLUGIN_API tell (int64* position) override
        {
            if (position == nullptr)
                return kInvalidArgument;

            *position = cursor;
            return kResultOk;
        }

        tresult PLUGIN_API getStreamSize (int64& result) override
        {
            result = size();
            return kResultOk;
        }

        // Cuts the bytes or extends them with zeros. The cursor stays put, and may then lie past
        // the end, where read() gives 0 bytes.
        tresult PLUGIN_API setStreamSize (int64 newSize) override
        {
            if (newSize < 0)
                return kInvalidArgument;

            bytes.resize ((size_t) newSize);
            return kResultOk;
        }

        int64 size() const noexcept { return (int64) bytes.size(); }

        // The most that one read() hands out for StreamKind::sizeableInPieces; the other kinds
        // ignore it.
        static constexpr int32 pieceSize = 64;
        const StreamKind kind;
        std::vector<uint8_t> bytes;

    private:
        int64 cursor = 0;
    };

    //==============================================================================
    class ParameterQueue final : public HostOwned<Vst::IParamValueQueue>
    {
    public:
        // Prepares a queue for another parameter. clear() keeps the vector's capacity, so a queue
        // that is used again block after block seldom needs to allocate.
        void reset (Vst::ParamID newId)
        {
            id = newId;
            points.clear();
        }

        Vst::ParamID PLUGIN_API getParameterId() override { return id; }
        int32 PLUGIN_API getPointCount() override { return (int32) points.size(); }

        // The range check also covers an empty queue: process() asks for index getPointCount() -
        // 1, which is then -1 and gets kInvalidArgument.
        tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value) override
        {
            if (index < 0 || index >= getPointCount())
                return kInvalidArgument;

            sampleOffset = points[(size_t) index].first;
            value = points[(size_t) index].second;
            return kResultOk;
        }

        // Points are appended as they come, without sorting or merging equal offsets, so their
        // order is the caller's responsibility. The index handed back is that of the new point.
        tresult PLUGIN_API addPoint (int32 sampleOffset, Vst::ParamValue value, int32& index) override
        {
            index = getPointCount();
            points.emplace_back (sampleOffset, value);
            return kResultOk;
        }

    private:
        Vst::ParamID id = Vst::kNoParamId;
        std::vector<std::pair<int32, Vst::ParamValue>> points;
    };
}

//==============================================================================
class Module::HostApplication final : public HostOwned<Vst::IHostApplication>
{
public:
    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        const char text[] = "Kestrix VST3 test host";
        // std::end of the array lies after its terminating zero, so the terminator is copied too.
        // Each char widens to one UTF-16 unit, which holds for ASCII text.
        std::copy (std::begin (text), std::end (text), name);
        return kResultOk;
    }

    // The component and its controller meet directly, so no messages need carrying.
    tresult PLUGIN_API createInstance (TUID, TUID, void** object) override
    {
        *object = nullptr;
        return kNoInterface;
    }
};

// Accepts what the controller reports about edits and restarts, and does nothing with it. An edit
// made through this interface therefore does not reach the processor by way of the host.
class Plugin::ComponentHandler final : public HostOwned<Vst::IComponentHandler>
{
public:
    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent (int32) override { return kResultOk; }
};

// The parameter changes of one block, one queue for each parameter. The first `used` queues belong
// to the current block; those after it are spares kept from earlier blocks.
class Plugin::ParameterChanges final : public HostOwned<Vst::IParameterChanges>
{
public:
    // Queues past `used` keep their old id and points until addParameterData() resets them, so
    // nothing may read beyond that count.
    void clear() { used = 0; }

    int32 PLUGIN_API getParameterCount() override { return (int32) used; }

    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && (size_t) index < used ? queues[(size_t) index].get() : nullptr;
    }

    // Finds the parameter's queue or starts one, so a parameter has at most one queue in a block.
    // After clear(), adding ids 5, 7 and 5 gives indexes 0, 1 and 0 again. The result is not null,
    // which addInput() relies on when it chains addPoint().
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override
    {
        for (size_t i = 0; i < used; ++i)
        {
            if (queues[i]->getParameterId() == id)
            {
                index = (int32) i;
                return queues[i].get();
            }
        }

        // A new queue is made only when no spare is left.
        if (used == queues.size())
            queues.push_back (std::make_unique<ParameterQueue>());

        queues[used]->reset (id);
        index = (int32) used;
        return queues[used++].get();
    }

private:
    // Held by pointer because callers keep the queue addresses they were given while the vector
    // may still grow and move its elements.
    std::vector<std::unique_ptr<ParameterQueue>> queues;
    size_t used = 0;
};

// The events of one block, in the order they were added. The host fills one list before the block,
// and takeOutput() reads the other after it.
class Plugin::EventList final : public HostOwned<Vst::IEventList>
{
public:
    void clear() { events.clear(); }

    int32 PLUGIN_API getEventCount() override { return (int32) events.size(); }

    tresult PLUGIN_API getEvent (int32 index, Vst::Event& e) override
    {
        if (index < 0 || index >= getEventCount())
            return kInvalidArgument;

        e = events[(size_t) index];
        return kResultOk;
    }

    tresult PLUGIN_API addEvent (Vst::Event& e) override
    {
        events.push_back (e);
        return kResultOk;
    }

    std::vector<Vst::Event> events;
};

//==============================================================================
std::string Module::libraryInBundle (const std::string& bundlePath)
{
    // Both separators are accepted on either platform. "/plugins/Foo.vst3" has the stem "Foo",
    // which on Linux gives "/plugins/Foo.vst3/Contents/x86_64-linux/Foo.so". Just the last
    // extension goes, so "A.B.vst3" becomes "A.B", and a name without a dot is kept whole.
    const auto slash = bundlePath.find_last_of ("/\\");
    const auto name = bundlePath.substr (slash == std::string::npos ? 0 : slash + 1);
    const auto stem = name.substr (0, name.rfind ('.'));

#ifdef _WIN32
    return bundlePath + "/Contents/x86_64-win/" + stem + ".vst3";
#else
    return bundlePath + "/Contents/x86_64-linux/" + stem + ".so";
#endif
}

namespace
{
#ifdef _WIN32
    void* openLibrary (const std::string& path)
    {
        // With -1 as the source length the terminator is counted, so this is 1 for an empty path.
        // It is 0 when the conversion fails, hence the minimum of one character for the buffer.
        const auto length = MultiByteToWideChar (CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
        std::wstring wide ((size_t) std::max (length, 1), L'\0');
        MultiByteToWideChar (CP_UTF8, 0, path.c_str(), -1, wide.data(), length);
        return LoadLibraryW (wide.c_str());
    }

    void closeLibrary (void* library) { FreeLibrary (static_cast<HMODULE> (library)); }

    template <typename Function>
    Function symbolIn (void* library, const char* name)
    {
        // Through the generic function type, which the compiler lets any function type become.
        return reinterpret_cast<Function> (reinterpret_cast<void (*)()> (GetProcAddress (static_cast<HMODULE> (library), name)));
    }

    std::string lastLibraryError() { return "error " + std::to_string (GetLastError()); }
#else
    void* openLibrary (const std::string& path)
    {
        // RTLD_NOW makes unresolved symbols fail here, where the error can be reported, and not at
        // some later call. RTLD_LOCAL keeps the module's symbols from serving libraries loaded
        // afterwards.
        return dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    void closeLibrary (void* library) { dlclose (library); }

    // Gives null for a name the library does not export; callers test for that before calling.
    template <typename Function>
    Function symbolIn (void* library, const char* name)
    {
        return reinterpret_cast<Function> (dlsym (library, name));
    }

    std::string lastLibraryError()
    {
        // dlerror() returns null when nothing has failed since it was last asked, and a
        // std::string must not be built from null.
        const auto* error = dlerror();
        return error != nullptr ? error : "unknown error";
    }
#endif
}

// Loads, enters, fetches the factory and searches its classes. The destructor does not run for a
// constructor that throws, so the catch block calls unload() itself. A failed load throws before
// the try, when there is nothing to undo yet.
Module::Module (const std::string& libraryPath) : host (std::make_unique<HostApplication>())
{
    library = openLibrary (libraryPath);

    if (library == nullptr)
        throw std::runtime_error ("cannot load " + libraryPath + ": " + lastLibraryError());

    try
    {
#ifdef _WIN32
        // Windows modules may leave their entry out.
        if (auto* entry = symbolIn<bool (*)()> (library, "InitDll"); entry != nullptr && ! entry())
            throw std::runtime_error ("InitDll failed");
#else
        // On Linux the entry is required, and it receives the handle that dlopen() gave.
        auto* entry = symbolIn<bool (*) (void*)> (library, "ModuleEntry");

        if (entry == nullptr || ! entry (library))
            throw std::runtime_error ("ModuleEntry is missing or failed");
#endif
        // Set only once the entry has succeeded, or on Windows is absent, so that unload() does
        // not call the exit function of a module that refused to start.
        entered = true;

        auto* getFactory = symbolIn<GetFactoryProc> (library, "GetPluginFactory");
        pluginFactory = getFactory != nullptr ? getFactory() : nullptr;

        if (pluginFactory == nullptr)
            throw std::runtime_error ("no plug-in factory");

        // The host context goes in before classes are listed or created. The factory may lack this
        // newer interface, and then goes without it. The queried reference is returned at once;
        // pluginFactory keeps its own.
        if (auto* factory3 = queried<IPluginFactory3> (pluginFactory))
        {
            factory3->setHostContext (host.get());
            factory3->release();
        }

        bool found = false;

        // Stops at the first class of the audio effect category, passing over others such as
        // controllers and entries that cannot be read. The ID is copied because `info` ends with
        // each turn.
        for (int32 i = 0; i < pluginFactory->countClasses() && ! found; ++i)
        {
            PClassInfo info {};
            found = pluginFactory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0;

            if (found)
                std::memcpy (componentClass, info.cid, sizeof (TUID));
        }

        if (! found)
            throw std::runtime_error ("no audio processor component");
    }
    catch (...)
    {
        unload();
        throw;
    }
}

Module::~Module()
{
    unload();
}

// Undoes the constructor from any point it reached, and does nothing the second time. The order
// matters: the factory's code lives in the library, so its release and the exit function must come
// before the library is closed. The host object outlives this call, as members are destroyed
// later.
void Module::unload()
{
    releaseAndClear (pluginFactory);

    if (entered)
    {
#ifdef _WIN32
        if (auto* exit = symbolIn<bool (*)()> (library, "ExitDll"))
            exit();
#else
        if (auto* exit = symbolIn<bool (*)()> (library, "ModuleExit"))
            exit();
#endif
        entered = false;
    }

    if (library != nullptr)
        closeLibrary (library);

    library = nullptr;
}

Vst::IHostApplication& Module::hostContext() const noexcept
{
    return *host;
}

const TUID& Module::audioComponentClass() const
{
    return componentClass;
}

//==============================================================================
Plugin::Plugin (const Module& module, const ProcessSetup& processSetup)
    : setup (processSetup),
      handler (std::make_unique<ComponentHandler>()),
      inputChanges (std::make_unique<ParameterChanges>()),
      outputChanges (std::make_unique<ParameterChanges>()),
      inputEvents (std::make_unique<EventList>()),
      outputEvents (std::make_unique<EventList>())
{
    // The steps depend on their order: objects exist before they are connected, state passes
    // before processing is set up, and set-up comes before activation, which comes before
    // setProcessing(). As no destructor follows a throw here, the catch block has terminate() undo
    // the steps that were done.
    try
    {
        createAndInitialise (module);
        connect();

        // emplace keeps the entry already there, so of two parameters with the same title the
        // first one listed wins.
        for (const auto& info : parameters())
            idsByTitle.emplace (info.title, info.id);

        // The controller learns the component's state, as after loading a project.
        ByteStream state { StreamKind::sizeable };
        check (vstComponent->getState (&state), "getState");
        // getState() left the cursor behind the last byte written; without this the controller
        // would read an empty state.
        state.seek (0, IBStream::kIBSeekSet, nullptr);
        editController->setComponentState (&state);

        prepareBuses();

        Vst::ProcessSetup vstSetup { setup.processMode, Vst::kSample32, setup.maxBlockLength, setup.sampleRate };
        check (audioProcessor->setupProcessing (vstSetup), "setupProcessing");

        activateBuses();
        check (vstComponent->setActive (true), "setActive");
        active = true;

        // Many plug-ins do not implement it, which is allowed.
        const auto started = audioProcessor->setProcessing (true);
        // Stays false when the call is not implemented, and terminate() then leaves out the
        // matching setProcessing (false). Any other failure throws, with `active` already set so
        // that the component is deactivated.
        processing = started == kResultOk;

        if (! processing && started != kNotImplemented)
            check (started, "setProcessing");
    }
    catch (...)
    {
        terminate();
        throw;
    }
}

Plugin::~Plugin()
{
    terminate();
}

// Creates the component first, because it names the class of its controller. Each flag is set only
// after its initialize() succeeded, so terminate() releases an object that failed to initialise
// without calling its terminate().
void Plugin::createAndInitialise (const Module& module)
{
    auto& factory = module.factory();
    check (factory.createInstance (module.audioComponentClass(), Vst::IComponent::iid, reinterpret_cast<void**> (&vstComponent)),
           "creating the component");
    check (vstComponent->initialize (&module.hostContext()), "initialising the component");
    componentInitialised = true;

    // Both this and midiMapping are extra references to objects already held. The processor is
    // required; the mapping may stay null, and addMappedController() then drops what it is given.
    audioProcessor = queried<Vst::IAudioProcessor> (vstComponent);

    if (audioProcessor == nullptr)
        throw std::runtime_error ("the component has no audio processor");

    TUID controllerClass {};

    // A component that names no separate controller class is refused, even if it implements the
    // controller interface itself.
    if (vstComponent->getControllerClassId (controllerClass) != kResultOk)
        throw std::runtime_error ("a plug-in without an edit controller of its own");

    check (factory.createInstance (controllerClass, Vst::IEditController::iid, reinterpret_cast<void**> (&editController)),
           "creating the edit controller");
    check (editController->initialize (&module.hostContext()), "initialising the edit controller");
    controllerInitialised = true;

    editController->setComponentHandler (handler.get());
    midiMapping = queried<Vst::IMidiMapping> (editController);
}

// Joins the two halves directly, each told of the other. If either lacks a connection point
// neither is connected, and terminate() tests the same condition before it disconnects.
void Plugin::connect()
{
    componentConnection = queried<Vst::IConnectionPoint> (vstComponent);
    controllerConnection = queried<Vst::IConnectionPoint> (editController);

    if (componentConnection != nullptr && controllerConnection != nullptr)
    {
        componentConnection->connect (controllerConnection);
        controllerConnection->connect (componentConnection);
    }
}

// Gives every channel of every audio bus its own buffer of maxBlockLength zeros. With one stereo
// bus in and one out at 512 frames, that makes four buffers of 512 floats. They are allocated once
// and reused for each block, and process() writes nothing into the input buffers.
void Plugin::prepareBuses()
{
    const auto buffersFor = [this] (Vst::BusDirection direction, auto& buses, auto& pointers) {
        const auto count = vstComponent->getBusCount (Vst::kAudio, direction);

        for (int32 bus = 0; bus < count; ++bus)
        {
            Vst::BusInfo info {};
            vstComponent->getBusInfo (Vst::kAudio, direction, bus, info);
            pointers.emplace_back();

            for (int32 channel = 0; channel < info.channelCount; ++channel)
            {
                audioChannels.emplace_back ((size_t) setup.maxBlockLength, 0.0f);
                pointers.back().push_back (audioChannels.back().data());
            }

            Vst::AudioBusBuffers buffers {};
            buffers.numChannels = info.channelCount;
            // Taken after the channel loop, since push_back may move the pointer array while it
            // grows.
            buffers.channelBuffers32 = pointers.back().data();
            buses.push_back (buffers);
        }
    };

    // Each inner vector keeps its storage when the outer one grows, so the pointers stay good.
    buffersFor (Vst::kInput, inputBuses, inputChannelPointers);
    buffersFor (Vst::kOutput, outputBuses, outputChannelPointers);
}

// Covers audio and event buses in both directions, optional ones included. The constructor calls
// it before setActive().
void Plugin::activateBuses()
{
    for (const auto type : { Vst::kAudio, Vst::kEvent })
        for (const auto direction : { Vst::kInput, Vst::kOutput })
            for (int32 bus = 0; bus < vstComponent->getBusCount (type, direction); ++bus)
                vstComponent->activateBus (type, direction, bus, true);
}

// Takes set-up down in reverse: stop processing, deactivate, disconnect, drop the extra
// interfaces, terminate, release. Flags and null tests let it start from any step the constructor
// reached. The handler and the queues are members, so they are still alive while the plug-in shuts
// down.
void Plugin::terminate()
{
    if (processing)
        audioProcessor->setProcessing (false);

    if (active)
        vstComponent->setActive (false);

    processing = active = false;

    if (componentConnection != nullptr && controllerConnection != nullptr)
    {
        componentConnection->disconnect (controllerConnection);
        controllerConnection->disconnect (componentConnection);
    }

    releaseAndClear (componentConnection);
    releaseAndClear (controllerConnection);
    releaseAndClear (midiMapping);
    releaseAndClear (audioProcessor);

    // Terminating comes before the last references go, as the objects may not exist after that.
    if (controllerInitialised)
        editController->terminate();

    if (componentInitialised)
        vstComponent->terminate();

    controllerInitialised = componentInitialised = false;
    releaseAndClear (editController);
    releaseAndClear (vstComponent);
}

//==============================================================================
std::vector<MidiEvent> Plugin::process (int32_t frames, const std::vector<MidiEvent>& midi,
                                        const std::vector<ParameterChange>& changes)
{
    // Checked before anything changes, because the channel buffers hold no more than
    // maxBlockLength samples. A block of 0 frames is allowed: it carries events and changes
    // without moving the time on.
    if (frames < 0 || frames > setup.maxBlockLength)
        throw std::invalid_argument ("a block longer than the set-up allows");

    addInput (midi, changes);
    // The plug-in adds to these lists, so what the previous block left must go first.
    outputChanges->clear();
    outputEvents->clear();

    context.sampleRate = setup.sampleRate;
    // Says just that the transport runs; no flag marks tempo, bar position or other musical time
    // as valid.
    context.state = Vst::ProcessContext::kPlaying;

    Vst::ProcessData data;
    data.processMode = setup.processMode;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = frames;
    data.numInputs = (int32) inputBuses.size();
    data.numOutputs = (int32) outputBuses.size();
    data.inputs = inputBuses.empty() ? nullptr : inputBuses.data();
    data.outputs = outputBuses.empty() ? nullptr : outputBuses.data();
    data.inputParameterChanges = inputChanges.get();
    data.outputParameterChanges = outputChanges.get();
    data.inputEvents = inputEvents.get();
    data.outputEvents = outputEvents.get();
    data.processContext = &context;

    check (audioProcessor->process (data), "process");
    // Moved on after the call, so the plug-in sees the position of the block's first sample: three
    // blocks of 512 frames start at 0, 512 and 1024. A block that fails does not advance it.
    context.projectTimeSamples += frames;
    context.continousTimeSamples += frames;

    // What the plug-in changed itself, its controller shows.
    for (int32 i = 0; i < outputChanges->getParameterCount(); ++i)
    {
        auto* queue = outputChanges->getParameterData (i);
        int32 offset = 0;
        Vst::ParamValue value = 0.0;

        // The last point is the value at the end of the block, so earlier points in the queue are
        // skipped. An empty queue asks for index -1, is refused and leaves the controller as it
        // was.
        if (queue->getPoint (queue->getPointCount() - 1, offset, value) == kResultOk)
            editController->setParamNormalized (queue->getParameterId(), value);
    }

    return takeOutput();
}

// Rebuilds both input lists for the coming block. A parameter change goes two ways: into the queue
// for the processor, at its frame, and straight to the controller, which knows no frames and so
// ends on the last change in the list.
void Plugin::addInput (const std::vector<MidiEvent>& midi, const std::vector<ParameterChange>& changes)
{
    inputChanges->clear();
    inputEvents->clear();

    for (const auto& change : changes)
    {
        int32 index = 0;
        // `index` receives the queue's index and then the point's; neither is needed here.
        inputChanges->addParameterData (change.id, index)->addPoint (change.frame, change.normalised, index);
        editController->setParamNormalized (change.id, change.normalised);
    }

    for (const auto& event : midi)
    {
        const auto& bytes = event.bytes;
        // Splits the status byte into message type and channel: 0x92 gives type 0x90 on channel 2.
        // An empty message gets type 0, which the test below drops along with stray data bytes and
        // system messages.
        const int status = bytes.empty() ? 0 : bytes[0] & 0xf0;
        const auto channel = (int16) (bytes.empty() ? 0 : bytes[0] & 0x0f);

        // Only channel messages with their data bytes are taken, as a MIDI port delivers them.
        if (status < 0x80 || status == 0xf0 || bytes.size() < (status == 0xc0 || status == 0xd0 ? 2u : 3u))
            continue;

        Vst::Event e {};
        e.busIndex = 0;
        e.sampleOffset = event.frame;

        switch (status)
        {
            case 0x90:
            case 0x80:
                // MIDI allows a note-on with velocity 0 to stand for a note-off, so it is sent as
                // one, with release velocity 0. The note ID of -1 means that none is given,
                // leaving the plug-in to match notes by channel and pitch.
                if (status == 0x90 && bytes[2] != 0)
                {
                    e.type = Vst::Event::kNoteOnEvent;
                    e.noteOn = { channel, (int16) bytes[1], 0.0f, bytes[2] / 127.0f, 0, -1 };
                }
                else
                {
                    e.type = Vst::Event::kNoteOffEvent;
                    e.noteOff = { channel, (int16) bytes[1], bytes[2] / 127.0f, -1, 0.0f };
                }
                inputEvents->addEvent (e);
                break;

            case 0xa0:
                e.type = Vst::Event::kPolyPressureEvent;
                e.polyPressure = { channel, (int16) bytes[1], bytes[2] / 127.0f, -1 };
                inputEvents->addEvent (e);
                break;

            case 0xb0:
                addMappedController (event, bytes[1], bytes[2] / 127.0f);
                break;

            case 0xd0:
                addMappedController (event, Vst::kAfterTouch, bytes[1] / 127.0f);
                break;

            case 0xe0:
                // The two data bytes form 14 bits, low part first. Bytes 0x00 0x40 give 8192, or
                // about 0.50003, so the wheel's centre lies just above one half; 0x7f 0x7f gives
                // 16383, or exactly 1.
                addMappedController (event, Vst::kPitchBend, (float) (bytes[2] << 7 | bytes[1]) / 16383.0f);
                break;

            // Program changes pass the length test above but end here, and are not forwarded.
            default:
                break;
        }
    }
}

// Looks up the parameter that the plug-in assigns to this controller on event bus 0 and this
// channel, and queues the value at the event's frame. Without a mapping, or with kNoParamId as the
// answer, the message is dropped. The edit controller is not told of the value here.
void Plugin::addMappedController (const MidiEvent& event, Vst::CtrlNumber number, double value)
{
    Vst::ParamID id = Vst::kNoParamId;
    const auto channel = (int16) (event.bytes[0] & 0x0f);

    if (midiMapping == nullptr || midiMapping->getMidiControllerAssignment (0, channel, number, id) != kResultOk
        || id == Vst::kNoParamId)
        return;

    int32 index = 0;
    inputChanges->addParameterData (id, index)->addPoint (event.frame, value, index);
}

// Writes the output events as MIDI bytes, in the order the plug-in added them. Types without a
// case here are left out.
std::vector<MidiEvent> Plugin::takeOutput()
{
    std::vector<MidiEvent> output;
    // Scales 0..1 to 0..127 with rounding: 0.5 gives 63.5 + 0.5, so 64. Values above 1 are held at
    // 127; negative ones and NaN fail the comparison and become 0.
    const auto byte = [] (float normalised) { return (uint8_t) ((normalised >= 0.0f ? std::min (normalised, 1.0f) : 0.0f) * 127.0f + 0.5f); };
    // Keeps the low seven bits, so a data byte cannot be mistaken for a status byte: 200 becomes
    // 72.
    const auto data = [] (int value) { return (uint8_t) (value & 0x7f); };

    for (const auto& e : outputEvents->events)
    {
        switch (e.type)
        {
            case Vst::Event::kNoteOnEvent:
                output.push_back ({ e.sampleOffset, { (uint8_t) (0x90 | (e.noteOn.channel & 0x0f)), data (e.noteOn.pitch), byte (e.noteOn.velocity) } });
                break;

            case Vst::Event::kNoteOffEvent:
                output.push_back ({ e.sampleOffset, { (uint8_t) (0x80 | (e.noteOff.channel & 0x0f)), data (e.noteOff.pitch), byte (e.noteOff.velocity) } });
                break;

            case Vst::Event::kPolyPressureEvent:
                output.push_back ({ e.sampleOffset, { (uint8_t) (0xa0 | (e.polyPressure.channel & 0x0f)), data (e.polyPressure.pitch), byte (e.polyPressure.pressure) } });
                break;

            case Vst::Event::kLegacyMIDICCOutEvent:
            {
                // One event type carries several MIDI messages, told apart by controlNumber. Below
                // 128 it is an ordinary controller; the special numbers above select channel
                // pressure, pitch bend with its low byte in `value` and high byte in `value2`, or
                // program change. Other numbers produce nothing.
                const auto& cc = e.midiCCOut;
                const auto channel = (uint8_t) (cc.channel & 0x0f);

                if (cc.controlNumber < 128)
                    output.push_back ({ e.sampleOffset, { (uint8_t) (0xb0 | channel), cc.controlNumber, data (cc.value) } });
                else if (cc.controlNumber == Vst::kAfterTouch)
                    output.push_back ({ e.sampleOffset, { (uint8_t) (0xd0 | channel), data (cc.value) } });
                else if (cc.controlNumber == Vst::kPitchBend)
                    output.push_back ({ e.sampleOffset, { (uint8_t) (0xe0 | channel), data (cc.value), data (cc.value2) } });
                else if (cc.controlNumber == Vst::kCtrlProgramChange)
                    output.push_back ({ e.sampleOffset, { (uint8_t) (0xc0 | channel), data (cc.value) } });
                break;
            }

            default:
                break;
        }
    }

    return output;
}

//==============================================================================
std::vector<uint8_t> Plugin::getState()
{
    // The component writes into a stream that starts empty; a refusal throws instead of returning
    // an empty state.
    ByteStream stream { StreamKind::sizeable };
    check (vstComponent->getState (&stream), "getState");
    return stream.bytes;
}

bool Plugin::setState (const std::vector<uint8_t>& state, StreamKind kind)
{
    return setState (state.data(), state.size(), kind);
}

bool Plugin::setState (const uint8_t* data, size_t size, StreamKind kind)
{
    // The bytes are copied into the stream, so the caller's buffer is not needed after this line.
    // A size of 0 makes an empty stream, which is still handed to the plug-in.
    ByteStream stream { kind, { data, data + size } };
    const auto result = vstComponent->setState (&stream);

    // Controllers that keep no state of their own may answer that they do not implement it.
    stream.seek (0, IBStream::kIBSeekSet, nullptr);
    // The controller gets the same bytes from the start, whether or not the component took them;
    // the return value reflects the component alone.
    editController->setComponentState (&stream);

    return result == kResultOk;
}

//==============================================================================
std::vector<ParameterInfo> Plugin::parameters() const
{
    std::vector<ParameterInfo> result;

    for (int32 i = 0; i < editController->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};

        if (editController->getParameterInfo (i, info) == kResultOk)
            result.push_back ({ info.id, ascii (info.title), info.flags });
    }

    return result;
}

// Searches the titles noted during construction, so a later change of titles is not seen. Titles
// are stored as ascii() made them: one with other characters must be asked for with its '?' in
// place.
Vst::ParamID Plugin::parameterId (const std::string& title) const
{
    const auto found = idsByTitle.find (title);

    if (found == idsByTitle.end())
        throw std::out_of_range ("no parameter " + title);

    return found->second;
}

double Plugin::normalised (Vst::ParamID id) const
{
    return editController->getParamNormalized (id);
}
}
