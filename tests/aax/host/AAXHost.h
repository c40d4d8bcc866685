#pragma once

// A small AAX host: it loads a plug-in library as the system loads libraries, records the
// description the library gives, and drives instances through the calls that real hosts make.

#include "AAXInstance.h"

#include <memory>
#include <string>
#include <vector>

namespace host
{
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
    void log (const char* text) override { lines.emplace_back (text); }
    void assertionFailed (const char* text) override { lines.emplace_back (std::string ("assert: ") + text); }

    std::vector<std::string> lines;
};

//==============================================================================
struct ComponentRecord
{
    std::vector<std::string> fields;  // "kind index [details]", in call order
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
    effectDescriptor,      // cannot create the effect descriptor
    componentDescriptor,   // cannot create a component descriptor
    property,              // answers an error to a property
    propertyThrowsStd,     // throws a standard exception from a property
    propertyThrowsUnknown  // throws something else from a property
};

/** The outcome of ACFStartup and ACFRegisterPlugin, as the host saw them. */
struct Scan
{
    Result result = result::ok;
    std::vector<std::string> calls;  // the collection-level calls, in order
    EffectRecord effect;
    const void* pluginDefinition = nullptr;
    std::vector<std::string> log;
};

Scan scan (PluginLibrary&, Refusal = Refusal::none);

/** The Kestrix description, scanned once. */
const Scan& kestrixScan();

//==============================================================================
/** How to make an instance of the Kestrix description, as a host takes it from the scan. */
InstanceCalls kestrixInstanceCalls();
}
