// A host's saved state, of any shape, handed to the VST3 plug-in through its module, as a host
// restoring a project does, on a stream of either kind. Whatever it holds, every parameter the
// controller shows must stay finite and within 0 to 1, the state saved next must restore in a
// fresh instance to the same values and save to the same bytes, and the instance must go on
// processing.

#include "FuzzSupport.h"
#include "Vst3Host.h"

#include <cmath>
#include <string>

namespace
{
constexpr int32_t blockLength = 256;

/** Loaded and entered once for the whole run, like the framework in the other targets, and
    never left: the module's statics would go before a static destructor of ours could run. */
const vst3host::Module& module()
{
    static const auto* loaded = new vst3host::Module (vst3host::Module::libraryInBundle (KESTRIX_VST3_BUNDLE));
    return *loaded;
}

std::vector<double> checkedValues (const vst3host::Plugin& plugin)
{
    std::vector<double> values;

    for (const auto& info : plugin.parameters())
    {
        const auto value = plugin.normalised (info.id);
        FUZZ_CHECK (std::isfinite (value) && value >= 0.0 && value <= 1.0,
                    info.title + " (" + std::to_string (info.id) + ") shows " + std::to_string (value) + ", outside 0 to 1");
        values.push_back (value);
    }

    return values;
}

void processAChord (vst3host::Plugin& plugin)
{
    plugin.process (blockLength, { { 0, { 0x90, 60, 100 } }, { 0, { 0x90, 64, 90 } }, { 3, { 0x90, 67, 80 } } });

    // Sweep the plate from one end to the other with the pitch wheel.
    for (const auto position : { 0, 4000, 9000, 16383 })
    {
        const std::vector<uint8_t> wheel { 0xe0, (uint8_t) (position & 0x7f), (uint8_t) (position >> 7) };

        for (const auto& event : plugin.process (blockLength, { { blockLength / 2, wheel } }))
            FUZZ_CHECK (event.frame >= 0 && event.frame < blockLength, "an output event lies outside its block");
    }
}

void restoreAndCheck (const std::uint8_t* data, size_t size, vst3host::StreamKind kind)
{
    vst3host::Plugin plugin { module() };
    plugin.setState (data, size, kind);

    const auto values = checkedValues (plugin);
    const auto saved = plugin.getState();

    if (kind == vst3host::StreamKind::sizeable)
    {
        vst3host::Plugin restored { module() };
        FUZZ_CHECK (restored.setState (saved), "a state the plug-in saved is refused");
        FUZZ_CHECK (checkedValues (restored) == values, "restoring a saved state gives other values");
        FUZZ_CHECK (restored.getState() == saved, "save, restore and save again gives other bytes");
    }

    processAChord (plugin);
}
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    for (const auto kind : { vst3host::StreamKind::sizeable, vst3host::StreamKind::plain })
        restoreAndCheck (data, size, kind);

    return 0;
}
