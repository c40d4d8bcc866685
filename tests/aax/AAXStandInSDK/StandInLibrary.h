#pragma once

// Library-wide bookkeeping shared by the stand-in's own sources, and its entry points.

#include "StandInAAX.h"

namespace aaxstandin::library
{
/** Counts the plug-in objects the host still holds, for ACFCanUnloadNow. */
void objectCreated() noexcept;
void objectDeleted() noexcept;
}

/** The seven entry points the library exports; the host finds them by name. */
KESTRIX_AAX_EXPORT aaxstandin::Result ACFStartup (aaxstandin::HostServices*);
KESTRIX_AAX_EXPORT aaxstandin::Result ACFRegisterPlugin (aaxstandin::Collection*, const void** pluginDefinition);
KESTRIX_AAX_EXPORT aaxstandin::Result ACFRegisterComponent (std::uint32_t index, const void** componentDefinition);
KESTRIX_AAX_EXPORT aaxstandin::Result ACFGetClassFactory (const void** factory);
KESTRIX_AAX_EXPORT aaxstandin::Result ACFCanUnloadNow();
KESTRIX_AAX_EXPORT aaxstandin::Result ACFShutdown();
KESTRIX_AAX_EXPORT aaxstandin::Result ACFGetSDKVersion (std::uint64_t* version);
