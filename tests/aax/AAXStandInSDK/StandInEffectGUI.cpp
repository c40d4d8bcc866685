/*
 * Holds the view container and parameters pointers between initialize and uninitialize without
 * owning either, and counts the object from construction to destruction for the library's unload
 * check.
 */
#include "StandInEffectGUI.h"
#include "StandInLibrary.h"

namespace aaxstandin
{
EffectGUI::EffectGUI() { library::objectCreated(); }
EffectGUI::~EffectGUI() { library::objectDeleted(); }

Result EffectGUI::initialize (ViewContainer* container, EffectParametersInterface* parameters)
{
    if (container == nullptr || parameters == nullptr)
        return result::nullObject;

    viewContainer = container;
    effectParameters = parameters;
    return result::ok;
}

Result EffectGUI::uninitialize()
{
    viewContainer = nullptr;
    effectParameters = nullptr;
    return result::ok;
}
}
