#pragma once

#include "StandInAAX.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace kestrix
{
/**
    What the host's view shows: the processor's editor on a black, opaque background.
    It takes the editor's size and passes every resize of the editor on to the host.
*/
class EditorContent final : public juce::Component,
                            private juce::ComponentListener
{
public:
    EditorContent (juce::AudioProcessor&, aaxstandin::ViewContainer&);
    ~EditorContent() override;

    juce::AudioProcessorEditor* getEditor() const noexcept { return editor.get(); }

    void paint (juce::Graphics&) override;

private:
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

    aaxstandin::ViewContainer& viewContainer;
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorContent)
};
}
