/*
 * Loads a plug-in library through the platform's loader, resolves its entry points by name and
 * lets it describe itself to descriptors that write down what they are told. scan() drives this:
 * it hands a RecordingCollection to the library, whose calls come back through effect, component
 * and property-map recorders. Each recorder owns the objects it hands out and returns raw pointers
 * to them, and records are copied upwards when a component or effect is added, so a Scan outlives
 * its recorders. The Refusal given to the collection is passed down to each level, and the level
 * it names is the one that fails.
 */
#include "AAXHost.h"

#if defined(_WIN32)
 #include <windows.h>
#else
 #include <dlfcn.h>
#endif

#include <algorithm>
#include <stdexcept>
#include <string>

namespace host
{
namespace
{
#if defined(_WIN32)
    // The path is UTF-8; the code-page call would take no other name than its code page's.
    std::wstring widened (const std::string& utf8)
    {
        // The first call has no buffer and returns the number of wide characters needed. The byte
        // count is given explicitly, so no terminator is counted; std::wstring supplies its own.
        // Invalid UTF-8 gives length 0, so the result is an empty string.
        const auto length = MultiByteToWideChar (CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), (int) utf8.size(), nullptr, 0);
        std::wstring wide ((size_t) std::max (length, 0), L'\0');
        MultiByteToWideChar (CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), (int) utf8.size(), wide.data(), length);
        return wide;
    }

    void* load (const std::string& path)
    {
        // The widened string is a temporary that lives until the end of this statement, which is
        // long enough for the loader to read it.
        auto* module = LoadLibraryW (widened (path).c_str());

        if (module == nullptr)
            throw std::runtime_error ("cannot load " + path + ": error " + std::to_string (GetLastError()));

        return module;
    }

    void* entryPoint (void* handle, const char* name)
    {
        return reinterpret_cast<void*> (GetProcAddress (static_cast<HMODULE> (handle), name));
    }

    void unload (void* handle) { FreeLibrary (static_cast<HMODULE> (handle)); }
#else
    void* load (const std::string& path)
    {
        // RTLD_NOW resolves undefined functions here, so a library with a missing dependency fails
        // at load and not in the middle of a later call. RTLD_LOCAL keeps its symbols from
        // resolving those of libraries loaded afterwards.
        auto* handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);

        if (handle == nullptr)
            throw std::runtime_error (dlerror());

        return handle;
    }

    void* entryPoint (void* handle, const char* name) { return dlsym (handle, name); }

    void unload (void* handle) { dlclose (handle); }
#endif

    // Throws instead of returning null, so the callers can store the result without a check. Fn
    // must match the signature of the exported function, because the cast cannot verify it.
    template <typename Fn>
    Fn lookUp (void* handle, const char* name)
    {
        auto* symbol = entryPoint (handle, name);

        if (symbol == nullptr)
            throw std::runtime_error (std::string ("missing entry point ") + name);

        return reinterpret_cast<Fn> (symbol);
    }

    // A kind other than localInput is written as an output. With localInput, name "Keys" and mask
    // 1 this gives "midi in Keys 1", and addMidiNode appends the field index: "midi in Keys 1 4"
    // for field 4.
    std::string describeNode (MidiNodeKind kind, const char* name, std::uint32_t mask)
    {
        return std::string (kind == MidiNodeKind::localInput ? "midi in " : "midi out ") + name + " "
             + std::to_string (mask);
    }

    //==============================================================================
    struct RecordingPropertyMap final : PropertyMap
    {
        // Holds a reference to its component's record, so properties land there at once and the
        // map has nothing to hand over later.
        RecordingPropertyMap (ComponentRecord& r, Refusal refusalToUse) : record (r), refusal (refusalToUse) {}

        Result addProperty (Property property, std::int32_t value) override
        {
            // The refusals that throw do so through the library's own call, the second with an int
            // that a handler for std::exception does not catch. The descriptor refusals act where
            // descriptors are made, so here they behave like none.
            switch (refusal)
            {
                case Refusal::property: return result::unimplemented;
                case Refusal::propertyThrowsStd: throw std::runtime_error ("host refused the property");
                case Refusal::propertyThrowsUnknown: throw 42;
                case Refusal::none:
                case Refusal::effectDescriptor:
                case Refusal::componentDescriptor: break;
            }

            record.properties.emplace_back (property, value);
            return result::ok;
        }

        ComponentRecord& record;
        Refusal refusal;
    };

    struct RecordingComponent final : ComponentDescriptor
    {
        explicit RecordingComponent (Refusal r) : refusal (r) {}

        Result add (std::string field)
        {
            record.fields.push_back (std::move (field));
            return result::ok;
        }

        Result addAudioInput (std::int32_t i) override { return add ("audio in " + std::to_string (i)); }
        Result addAudioOutput (std::int32_t i) override { return add ("audio out " + std::to_string (i)); }
        Result addBufferLength (std::int32_t i) override { return add ("buffer length " + std::to_string (i)); }

        Result addDataInPort (std::int32_t i, std::uint32_t size) override
        {
            return add ("data in " + std::to_string (i) + " " + std::to_string (size));
        }

        Result addMidiNode (std::int32_t i, MidiNodeKind kind, const char* name, std::uint32_t mask) override
        {
            return add (describeNode (kind, name, mask) + " " + std::to_string (i));
        }

        Result addPrivateData (std::int32_t i, std::uint32_t size) override
        {
            return add ("private " + std::to_string (i) + " " + std::to_string (size));
        }

        // The component keeps ownership of the map. Holding it by unique_ptr keeps the returned
        // address valid when the vector grows.
        PropertyMap* newPropertyMap() override
        {
            maps.push_back (std::make_unique<RecordingPropertyMap> (record, refusal));
            return maps.back().get();
        }

        // The map can be ignored because its properties are already in this component's record.
        Result addProcessProc (ProcessProc proc, PropertyMap*) override
        {
            record.processProc = proc;
            return result::ok;
        }

        Refusal refusal;
        ComponentRecord record;
        std::vector<std::unique_ptr<RecordingPropertyMap>> maps;
    };

    struct RecordingEffect final : EffectDescriptor
    {
        explicit RecordingEffect (Refusal r) : refusal (r) {}

        Result addName (const char* name) override
        {
            record.names.emplace_back (name);
            return result::ok;
        }
        Result addCategory (std::uint32_t c) override
        {
            record.categories.push_back (c);
            return result::ok;
        }
        Result addParametersProc (CreateParametersProc p) override
        {
            record.createParameters = p;
            return result::ok;
        }
        Result addGUIProc (CreateGUIProc p) override
        {
            record.createGUI = p;
            return result::ok;
        }

        // The null answer stands for a host that cannot create the descriptor; otherwise the
        // effect owns the new component, which inherits the same refusal.
        ComponentDescriptor* newComponentDescriptor() override
        {
            if (refusal == Refusal::componentDescriptor)
                return nullptr;

            components.push_back (std::make_unique<RecordingComponent> (refusal));
            return components.back().get();
        }

        // Copies the record as it stands now, so whatever is added to the descriptor after this
        // call is not in the effect. The cast relies on the descriptor having come from
        // newComponentDescriptor.
        Result addComponent (ComponentDescriptor* component) override
        {
            record.components.push_back (static_cast<RecordingComponent*> (component)->record);
            return result::ok;
        }

        Refusal refusal;
        EffectRecord record;
        std::vector<std::unique_ptr<RecordingComponent>> components;
    };

    struct AllStemsFeatures final : FeatureInfo
    {
        bool supportsStemFormat (std::uint32_t) const override { return true; }
    };

    // Serves as its own description host and plug-in definition, so the pointers it gives out are
    // valid only while scan() is running. It writes into the caller's Scan, which must outlive it.
    struct RecordingCollection final : Collection, DescriptionHost
    {
        RecordingCollection (Refusal r, Scan& s) : refusal (r), scanResult (s) {}

        const DescriptionHost* getDescriptionHost() const override { return this; }
        const FeatureInfo* getStemFormatFeatures() const override { return &features; }

        EffectDescriptor* newEffectDescriptor() override
        {
            if (refusal == Refusal::effectDescriptor)
                return nullptr;

            effects.push_back (std::make_unique<RecordingEffect> (refusal));
            return effects.back().get();
        }

        // Keeps one effect record: a second effect would replace the first, although both would
        // appear in the list of calls.
        Result addEffect (const char* id, EffectDescriptor* effect) override
        {
            scanResult.effect = static_cast<RecordingEffect*> (effect)->record;
            return call (std::string ("effect ") + id);
        }

        Result setManufacturerName (const char* name) override { return call (std::string ("manufacturer ") + name); }
        Result addPackageName (const char* name) override { return call (std::string ("package name ") + name); }
        Result setPackageVersion (std::uint32_t v) override { return call ("package version " + std::to_string (v)); }
        const void* getPluginDefinition() const override { return this; }

        Result call (std::string text)
        {
            scanResult.calls.push_back (std::move (text));
            return result::ok;
        }

        Refusal refusal;
        Scan& scanResult;
        AllStemsFeatures features;
        std::vector<std::unique_ptr<RecordingEffect>> effects;
    };
}

//==============================================================================
PluginLibrary::PluginLibrary (const std::string& path)
    : handle (load (path))
{
    // Each lookup throws on a missing name, so a constructed PluginLibrary has all seven pointers
    // set.
    startup = lookUp<ACFStartupFn> (handle, "ACFStartup");
    registerPlugin = lookUp<ACFRegisterPluginFn> (handle, "ACFRegisterPlugin");
    registerComponent = lookUp<ACFRegisterComponentFn> (handle, "ACFRegisterComponent");
    getClassFactory = lookUp<ACFGetClassFactoryFn> (handle, "ACFGetClassFactory");
    canUnloadNow = lookUp<ACFCanUnloadNowFn> (handle, "ACFCanUnloadNow");
    shutdown = lookUp<ACFShutdownFn> (handle, "ACFShutdown");
    getSDKVersion = lookUp<ACFGetSDKVersionFn> (handle, "ACFGetSDKVersion");
}

// Any answer but 0 leaves the library mapped, because objects that are still held would otherwise
// lose the code behind them.
PluginLibrary::~PluginLibrary()
{
    // A host unloads only what says it can go.
    if (canUnloadNow() == 0)
        unload (handle);
}

// Loaded on the first call and kept until the process ends its statics. A library that cannot be
// loaded throws from here.
PluginLibrary& kestrix()
{
    static PluginLibrary library (KESTRIX_AAX_LIBRARY);
    return library;
}

// Runs startup, registration and shutdown in that order on a fresh collection. The result kept is
// that of the registration, and the refusal decides which step of the description fails.
Scan scan (PluginLibrary& library, Refusal refusal)
{
    Scan s;
    HostLog log;
    RecordingCollection collection (refusal, s);

    library.startup (&log);
    s.result = library.registerPlugin (&collection, &s.pluginDefinition);
    library.shutdown();

    // Copied after shutdown, so that lines logged while shutting down are included.
    s.log = log.lines;
    return s;
}

// The scan runs on the first call with nothing refused. Later calls return the same object, so
// references into it stay good for the whole run.
const Scan& kestrixScan()
{
    static const Scan s = scan (kestrix());
    return s;
}

// Returns the first value recorded for the property, even if it was set twice, and throws when it
// was not set, so a test cannot mistake a missing property for a zero.
std::int32_t ComponentRecord::property (Property wanted) const
{
    const auto found = std::find_if (properties.begin(), properties.end(),
                                     [wanted] (const auto& p) { return p.first == wanted; });

    if (found == properties.end())
        throw std::runtime_error ("property not set");

    return found->second;
}

//==============================================================================
InstanceCalls kestrixInstanceCalls()
{
    // The processing callback is that of the first component. at() throws if the description
    // recorded none, for example after a failed registration.
    const auto& effect = kestrixScan().effect;
    return { effect.createParameters, effect.components.at (0).processProc };
}
}
