/*
 * Ties the life of the plug-in's editor to the view an AAX host gives it. createViewContents
 * builds the content object, and attaching, sizing and highlighting answer nullObject while there
 * is none. Detaching destroys it, so the contents have to be created again before another attach
 * can succeed.
 */
#include "KestrixAAXGUI.h"
#include "KestrixAAXProcessor.h"

using namespace aaxstandin;

EffectGUIInterface* KestrixAAXGUI::create()
{
    return new KestrixAAXGUI();
}

Result KestrixAAXGUI::uninitialize()
{
    // The content was built on the processor and the view container, so it goes before the base
    // class shuts down.
    content.reset();
    return EffectGUI::uninitialize();
}

Result KestrixAAXGUI::createViewContents()
{
    auto* instance = dynamic_cast<KestrixAAXProcessor*> (getEffectParameters());

    if (instance == nullptr || getViewContainer() == nullptr)
        return result::nullObject;

    if (content == nullptr)
        content = std::make_unique<EditorContent> (instance->getProcessor(), *getViewContainer());

    return result::ok;
}

Result KestrixAAXGUI::attachToNativeWindow()
{
    if (content == nullptr)
        return result::nullObject;

    content->addToDesktop (0, getViewContainer()->getNativeWindow());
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
    auto* instance = dynamic_cast<KestrixAAXProcessor*> (getEffectParameters());

    if (content == nullptr || content->getEditor() == nullptr || instance == nullptr)
        return result::nullObject;

    // The cast keeps the colour's bit pattern: -1 becomes 0xffffffff, opaque white.
    content->getEditor()->setControlHighlight ({ instance->getParameterIndex (parameterId), highlighted, juce::Colour ((juce::uint32) colour) });
    return result::ok;
}
