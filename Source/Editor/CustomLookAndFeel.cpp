/*
 * Draws rotary sliders by showing one frame of a vertical strip, and buttons by stretching one of
 * two face images, with the stock V4 drawing when an image is null. The default constructor
 * fetches the three images through ArtworkImage and hands them to the other constructor, which
 * stores them. Each paint tests its images first, then works out the picture from the slider
 * position or button state it is given, so nothing is remembered between paints.
 */
#include "CustomLookAndFeel.h"
#include "ArtworkImage.h"

#include <BinaryData.h>

using namespace kestrix;

namespace
{
juce::Image imageFromBinary (const char* data, int size)
{
    return ArtworkImage::fromMemory (data, size);
}
}

CustomLookAndFeel::CustomLookAndFeel()
    : CustomLookAndFeel (imageFromBinary (BinaryData::knob_strip_vertical_png, BinaryData::knob_strip_vertical_pngSize),
                         imageFromBinary (BinaryData::buttonup_png, BinaryData::buttonup_pngSize),
                         imageFromBinary (BinaryData::buttondown_png, BinaryData::buttondown_pngSize))
{
}

CustomLookAndFeel::CustomLookAndFeel (juce::Image knobStrip, juce::Image buttonUp, juce::Image buttonDown)
    : knobStripImage (std::move (knobStrip)),
      buttonUpImage (std::move (buttonUp)),
      buttonDownImage (std::move (buttonDown))
{
}

CustomLookAndFeel::~CustomLookAndFeel() = default;

//==============================================================================
void CustomLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // Both faces are required: with only one, the button would switch between artwork and stock
    // drawing as its state changed.
    if (! buttonUpImage.isValid() || ! buttonDownImage.isValid())
    {
        LookAndFeel_V4::drawButtonBackground (g, button, backgroundColour, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
        return;
    }

    // A toggle that is on keeps the down face after the mouse is released.
    const auto isOn = shouldDrawButtonAsDown || button.getToggleState();

    g.drawImage (isOn ? buttonDownImage : buttonUpImage, button.getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);

    if (auto* textButton = dynamic_cast<juce::TextButton*> (&button))
        drawButtonCaption (g, *textButton, isOn);
}

void CustomLookAndFeel::drawButtonCaption (juce::Graphics& g, juce::TextButton& button, bool isOn)
{
    g.setFont (getTextButtonFont (button, button.getHeight()));

    const auto colour = button.findColour (isOn ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId, false);
    // A colour alpha of 200 on a button at half opacity gives 100. The cap matters because 256
    // would wrap to 0 in the cast below.
    const auto alpha = juce::jmin (255, juce::roundToInt ((float) colour.getAlpha() * button.getAlpha()));
    g.setColour (colour.withAlpha ((juce::uint8) alpha));

    // The caption sinks by a pixel while the button is on.
    const juce::Rectangle<float> area (0.0f, isOn ? 1.0f : 0.0f, (float) button.getWidth(), (float) button.getHeight());
    g.drawText (button.getButtonText(), area, juce::Justification::centred, true);
}

juce::Font CustomLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    const auto height = (float) buttonHeight * 0.5f;

#if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (height, juce::Font::bold));
#else
    return juce::Font (height, juce::Font::bold);
#endif
}

//==============================================================================
int CustomLookAndFeel::frameIndexFor (float sliderPosProportional, int numFrames) noexcept
{
    // A position that is not a number, or lies off the strip, must never become a frame index.
    const auto position = std::isnan (sliderPosProportional) ? 0.0f : juce::jlimit (0.0f, 1.0f, sliderPosProportional);
    // Truncation holds each frame until the next is fully reached: with 101 frames, 0.5 gives 50
    // and 0.999 gives 99.
    return (int) ((float) (numFrames - 1) * position);
}

void CustomLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    // This test also guards the division below, since a valid image is at least one pixel wide.
    if (! knobStripImage.isValid())
    {
        LookAndFeel_V4::drawRotarySlider (g, x, y, width, height, sliderPosProportional, rotaryStartAngle, rotaryEndAngle, slider);
        return;
    }

    const auto frameSize = knobStripImage.getWidth();
    // Frames are square, so a strip of 64 by 6464 pixels holds 101; a remainder shorter than a
    // frame is ignored.
    const auto numFrames = knobStripImage.getHeight() / frameSize;

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    const auto frameIndex = frameIndexFor (sliderPosProportional, numFrames);
    const juce::Rectangle<int> destination (x, y, width, height);

    if (! g.getClipBounds().intersects (destination))
        return;

    // A view into the strip: drawing a frame copies no pixels.
    const auto frame = knobStripImage.getClippedImage ({ 0, frameIndex * frameSize, frameSize, frameSize });

    if (! frame.isValid())
        return;

    // Scaling must come before the move: the other way round, a half-size knob meant for x = 20
    // would land at 10.
    g.drawImageTransformed (frame, juce::AffineTransform::scale ((float) width / (float) frameSize, (float) height / (float) frameSize)
                                       .translated ((float) x, (float) y));
}
