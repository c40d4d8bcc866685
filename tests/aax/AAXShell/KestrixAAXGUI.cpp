/*
 * Runs one window onto a plug-in instance. initialize ties it to the instance, createViewContents
 * builds the content around the processor's editor, and attachToNativeWindow places that in the
 * host's window. Detaching destroys the content, so createViewContents must run again before the
 * next attach.
 */
#include "KestrixAAXGUI.h"

using namespace aaxstandin;

namespace kestrix
{
KestrixAAXGUI::~KestrixAAXGUI()
{
    forgetInstance();
}

EffectGUIInterface* KestrixAAXGUI::create()
{
    return new KestrixAAXGUI();
}

Result KestrixAAXGUI::initialize (ViewContainer* container, EffectParametersInterface* parameters)
{
    // A repeated initialize first leaves the earlier instance, so no stale registration remains
    // there.
    forgetInstance();
    const auto initialised = EffectGUI::initialize (container, parameters);

    if (initialised != result::ok)
        return initialised;

    // Parameters of another class leave this null; initialize still succeeds, but
    // createViewContents then refuses.
    instance = dynamic_cast<KestrixAAXProcessor*> (parameters);

    if (instance != nullptr)
        instance->addWindow (*this);

    return result::ok;
}

Result KestrixAAXGUI::uninitialize()
{
    forgetInstance();
    return EffectGUI::uninitialize();
}

void KestrixAAXGUI::forgetInstance()
{
    // The content goes first, because its editor belongs to the instance's processor. The exchange
    // clears the pointer before removeWindow runs, so calling this again does nothing.
    content.reset();

    if (auto* previous = std::exchange (instance, nullptr))
        previous->removeWindow (*this);
}

// Drops the content before the pointer, as forgetInstance does, but without calling removeWindow
// on the instance.
void KestrixAAXGUI::instanceDeleted()
{
    content.reset();
    instance = nullptr;
}

Result KestrixAAXGUI::createViewContents()
{
    if (instance == nullptr || getViewContainer() == nullptr)
        return result::nullObject;

    if (content == nullptr)
    {
        // Another window of this instance has the editor; sharing it would delete it twice.
        if (instance->getProcessor().getActiveEditor() != nullptr)
            return result::nullObject;

        content = std::make_unique<EditorContent> (instance->getProcessor(), *getViewContainer());
    }

    return result::ok;
}

Result KestrixAAXGUI::attachToNativeWindow()
{
    // Without the host's window the content would become a desktop window of its own.
    auto* nativeWindow = getViewContainer() != nullptr ? getViewContainer()->getNativeWindow() : nullptr;

    if (content == nullptr || nativeWindow == nullptr)
        return result::nullObject;

    content->addToDesktop (0, nativeWindow);
    content->setVisible (true);
    return result::ok;
}

Result KestrixAAXGUI::detachFromNativeWindow()
{
    content.reset();
    return result::ok;
}

Result KestrixAAXGUI::getViewSize (float& width, float& height) const
{
    if (content == nullptr)
        return result::nullObject;

    width = (float) content->getWidth();
    height = (float) content->getHeight();
    return result::ok;
}

Result KestrixAAXGUI::setControlHighlight (const char* parameterId, bool highlighted, std::int32_t colour)
{
    if (content == nullptr || content->getEditor() == nullptr || instance == nullptr)
        return result::nullObject;

    // The cast keeps the colour's bits, so a negative number still yields its ARGB value.
    content->getEditor()->setControlHighlight ({ instance->getParameterIndex (parameterId), highlighted, juce::Colour ((juce::uint32) colour) });
    return result::ok;
}
}
