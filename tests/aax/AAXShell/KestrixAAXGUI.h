#pragma once

#include "EditorContent.h"
#include "KestrixAAXProcessor.h"
#include "StandInEffectGUI.h"

namespace kestrix
{
/** One AAX instance's window: creates the editor's content when the host asks for it,
    puts it into the host's window and deletes it with the editor when the host detaches.
    The processor has one editor, so only one window of an instance shows it at a time. */
class KestrixAAXGUI final : public aaxstandin::EffectGUI,
                            private KestrixAAXProcessor::Window
{
public:
    KestrixAAXGUI() = default;
    ~KestrixAAXGUI() override;

    static aaxstandin::EffectGUIInterface* create();

    aaxstandin::Result initialize (aaxstandin::ViewContainer*, aaxstandin::EffectParametersInterface*) override;
    aaxstandin::Result uninitialize() override;
    aaxstandin::Result createViewContents() override;
    aaxstandin::Result attachToNativeWindow() override;
    aaxstandin::Result detachFromNativeWindow() override;
    aaxstandin::Result getViewSize (float& width, float& height) const override;
    aaxstandin::Result setControlHighlight (const char* parameterId, bool highlighted, std::int32_t colour) override;

private:
    void instanceDeleted() override;
    void forgetInstance();

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    KestrixAAXProcessor* instance = nullptr;
    std::unique_ptr<EditorContent> content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestrixAAXGUI)
};
}
