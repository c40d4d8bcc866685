/*
 * Wraps the processor's editor as a child component, taking its size before listening to it, so
 * that only later resizes reach the view container.
 */
#include "EditorContent.h"

namespace kestrix
{
EditorContent::EditorContent (juce::AudioProcessor& processor, aaxstandin::ViewContainer& container)
    : viewContainer (container),
      editor (processor.createEditorIfNeeded())
{
    setOpaque (true);

    // Without an editor the content keeps its zero size and listens to nothing.
    if (editor == nullptr)
        return;

    addAndMakeVisible (*editor);
    setSize (editor->getWidth(), editor->getHeight());
    editor->addComponentListener (this);
}

EditorContent::~EditorContent()
{
    if (editor != nullptr)
        editor->removeComponentListener (this);
}

void EditorContent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void EditorContent::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    if (! wasResized)
        return;

    setSize (component.getWidth(), component.getHeight());
    viewContainer.setViewSize ((float) getWidth(), (float) getHeight());
}
}
