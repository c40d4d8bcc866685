#pragma once

#include "CustomLookAndFeel.h"
#include "PlateComponent.h"
#include "PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

//==============================================================================
/**
    The Kestrix window: the background picture with its plate and logo, two knobs,
    two toggles and a help button, all laid out in design pixels and scaled together.

    Thread: the message thread; the host creates and deletes it there, and the processor
    outlives it. Its timer, which makes the background's copy once a resize has settled, runs
    there too. The one way in from another thread is through the framework's attachments: they
    hear a change on the thread that makes it (the audio thread, when a wheel moves) and move
    their control on the message thread. Each attachment stops listening under the
    parameter's own listener lock as it is deleted, so the editor can go while a block runs.
*/
class PitchStrumProcessorEditor final : public juce::AudioProcessorEditor,
                                        private juce::Timer
{
public:
    /** Uses the embedded background picture. */
    explicit PitchStrumProcessorEditor (PitchStrumProcessor&);

    /** Uses the given background picture; a null one leaves the window black. */
    PitchStrumProcessorEditor (PitchStrumProcessor&, juce::Image background);

    ~PitchStrumProcessorEditor() override;

    //==============================================================================
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** The host's scale, held within what any display asks for; one that is not a number or not
        above zero leaves the window as it is. */
    void setScaleFactor (float newScale) override;

    //==============================================================================
    /** The help panel shown by the "?" button, in a call-out box inside the editor. */
    class HelpComponent final : public juce::Component
    {
    public:
        HelpComponent();
        ~HelpComponent() override;

        void paint (juce::Graphics&) override;
        void resized() override;

        /** The instructions shown in the panel. */
        static juce::String getHelpText();

    private:
        juce::HyperlinkButton helpLink;
        juce::Label helpLabel;
        juce::TextButton closeButton;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpComponent)
    };

    //==============================================================================
    /** Opens a web address; the logo link goes through it. Tests replace it. */
    std::function<void (const juce::URL&)> openWebSite = [] (const juce::URL& url) { url.launchInDefaultBrowser(); };

    /** Makes the background's copy at the size the window covers on the screen. Tests count the copies through it. */
    std::function<juce::Image (const juce::Image&, int width, int height)> rescaleBackground = [] (const juce::Image& image, int width, int height) {
        return image.rescaled (width, height, juce::Graphics::mediumResamplingQuality);
    };

    juce::Rectangle<int> getPlateBounds() const noexcept { return plate.getBounds(); }
    juce::Rectangle<int> getLogoBounds() const noexcept { return logoBounds; }

private:
    //==============================================================================
    void addKnob (juce::Slider&);
    void addToggle (juce::TextButton&);
    void showHelp();
    void placeHelp();
    static void helpClosed (int, PitchStrumProcessorEditor*);
    void layOutControls (float scale);
    juce::Rectangle<int> screenAreaFor (float physicalPixelScale) const;
    const juce::Image& backgroundForScreen (float physicalPixelScale);
    void timerCallback() override;

    PitchStrumProcessor& audioProcessor;
    juce::Image backgroundImage;
    juce::Image backgroundAtScreenSize;
    juce::Rectangle<int> screenAreaToSettle;
    juce::ComponentBoundsConstrainer aspectConstrainer;
    int imageWidth = 0, imageHeight = 0;
    juce::Rectangle<float> plateProportions;
    kestrix::PlateComponent plate;

    CustomLookAndFeel customLookAndFeel;
    std::unique_ptr<juce::Drawable> logoDrawable;
    juce::Rectangle<int> logoBounds;

    juce::Slider noteLengthSlider;
    std::unique_ptr<juce::SliderParameterAttachment> noteLengthAttachment;
    juce::Slider octaveRangeSlider;
    std::unique_ptr<juce::SliderParameterAttachment> octaveRangeAttachment;
    juce::TextButton strumOnlyButton;
    std::unique_ptr<juce::ButtonParameterAttachment> strumOnlyAttachment;
    juce::TextButton helpButton;
    juce::TextButton bypassButton;
    std::unique_ptr<juce::ButtonParameterAttachment> bypassAttachment;

    // The box goes before the panel it shows.
    std::unique_ptr<HelpComponent> helpPanel;
    std::unique_ptr<juce::CallOutBox> helpBox;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PitchStrumProcessorEditor)
};
