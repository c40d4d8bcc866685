#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    Draws Kestrix's knobs from a vertical filmstrip and its buttons from two rendered
    faces. Everything else keeps the framework's default look.
*/
class CustomLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    /** Takes the artwork embedded in the binary, through the image cache. */
    CustomLookAndFeel();

    /** Takes the given artwork; any image may be null, which falls back to the default drawing. */
    CustomLookAndFeel (juce::Image knobStrip, juce::Image buttonUp, juce::Image buttonDown);

    ~CustomLookAndFeel() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    /** The strip frame shown for a knob position of 0 to 1; the last frame only at exactly 1. */
    static int frameIndexFor (float sliderPosProportional, int numFrames) noexcept;

private:
    void drawButtonCaption (juce::Graphics&, juce::TextButton&, bool isOn);

    juce::Image knobStripImage;
    juce::Image buttonUpImage;
    juce::Image buttonDownImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomLookAndFeel)
};
