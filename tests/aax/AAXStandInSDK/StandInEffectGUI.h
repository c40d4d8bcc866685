#pragma once

#include "StandInAAX.h"

namespace aaxstandin
{
/** The base of a plug-in's GUI object: keeps the host's view container and the
    instance's parameters object. */
class EffectGUI : public EffectGUIInterface
{
public:
    EffectGUI();
    ~EffectGUI() override;

    Result initialize (ViewContainer*, EffectParametersInterface*) override;
    Result uninitialize() override;

protected:
    ViewContainer* getViewContainer() const noexcept { return viewContainer; }
    EffectParametersInterface* getEffectParameters() const noexcept { return effectParameters; }

private:
    ViewContainer* viewContainer = nullptr;
    EffectParametersInterface* effectParameters = nullptr;
};
}
