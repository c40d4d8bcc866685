/*
 * Implements the exported entry points around two atomics: the host's services pointer, held from
 * ACFStartup to ACFShutdown, and a count of live plug-in objects. Registration hands the host's
 * collection to describePlugIn, and the base classes of the parameters and GUI objects keep the
 * count current.
 */
#include "StandInAAX.h"
#include "StandInLibrary.h"

#include <atomic>

namespace aaxstandin
{
namespace
{
    std::atomic<HostServices*> hostServices { nullptr };
    std::atomic<int> numLiveObjects { 0 };
}

HostServices* getHostServices() noexcept { return hostServices.load(); }
void library::objectCreated() noexcept { ++numLiveObjects; }
void library::objectDeleted() noexcept { --numLiveObjects; }
}

using namespace aaxstandin;

KESTRIX_AAX_EXPORT Result ACFStartup (HostServices* services)
{
    hostServices = services;
    return result::ok;
}

KESTRIX_AAX_EXPORT Result ACFRegisterPlugin (Collection* collection, const void** pluginDefinition)
{
    if (collection == nullptr || pluginDefinition == nullptr)
        return result::nullObject;

    const auto described = describePlugIn (*collection);

    // On failure the caller's pluginDefinition is left untouched; it is written only once the
    // collection has been filled.
    if (described != result::ok)
        return described;

    *pluginDefinition = collection->getPluginDefinition();
    return result::ok;
}

KESTRIX_AAX_EXPORT Result ACFRegisterComponent (std::uint32_t, const void** componentDefinition)
{
    if (componentDefinition != nullptr)
        *componentDefinition = nullptr;

    return result::ok;
}

KESTRIX_AAX_EXPORT Result ACFGetClassFactory (const void** factory)
{
    if (factory != nullptr)
        *factory = nullptr;

    return result::unimplemented;
}

KESTRIX_AAX_EXPORT Result ACFCanUnloadNow()
{
    // Zero tells the host that it may unload, 1 that objects whose code lives in this library
    // still exist.
    return numLiveObjects.load() == 0 ? 0 : 1;
}

KESTRIX_AAX_EXPORT Result ACFShutdown()
{
    hostServices = nullptr;
    return result::ok;
}

KESTRIX_AAX_EXPORT Result ACFGetSDKVersion (std::uint64_t* version)
{
    if (version == nullptr)
        return result::nullObject;

    *version = sdkVersion;
    return result::ok;
}
