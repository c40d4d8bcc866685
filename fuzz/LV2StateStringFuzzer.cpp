// A host's LV2 state string of any content, handed to the LV2 plug-in's state interface as the
// atom:String a host stores, so the framework's wrapper decodes it and the processor reads what
// comes of it. Whatever the string holds, the plug-in must neither abort nor hang and must go on
// running, and the string it stores afterwards must restore into a new instance, which stores the
// same string again.

#include "FuzzSupport.h"
#include "LilvHost.h"

#include <lv2/atom/atom.h>

#include <cstdlib>
#include <string>

namespace
{
const std::string kestrixUri = "https://www.marovane.com/plugins/kestrix";
const std::string stateKey = kestrixUri + ":StateString";

// The bundle built here, and no other.
lv2host::World& world()
{
    static const bool pathSet = setenv ("LV2_PATH", KESTRIX_LV2_DIR, 1) == 0;
    static lv2host::World instance;
    (void) pathSet;
    return instance;
}

// As a host stores an atom:String: the text and its closing zero, counted in its size.
LV2_State_Status restoreStateString (lv2host::Instance& plugin, const std::string& text)
{
    return plugin.restoreValue (stateKey, text.c_str(), text.size() + 1, plugin.urids().map (LV2_ATOM__String));
}
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    lv2host::Instance plugin (world(), kestrixUri);
    FUZZ_CHECK (plugin.isValid(), "the plug-in was not instantiated");

    restoreStateString (plugin, std::string (reinterpret_cast<const char*> (data), size));
    plugin.run (64);
    const auto stored = plugin.storedString (stateKey);

    lv2host::Instance restored (world(), kestrixUri);
    FUZZ_CHECK (restoreStateString (restored, stored) == LV2_STATE_SUCCESS, "the string the plug-in stored was refused");
    FUZZ_CHECK (restored.storedString (stateKey) == stored, "the string the plug-in stored restores to another state");
    return 0;
}
