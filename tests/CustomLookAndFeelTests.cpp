/*
 * Draws knobs and buttons through CustomLookAndFeel into off-screen images and reads single pixels
 * back. Most tests pass in artificial pictures whose colours say what was drawn: each knob frame
 * has its own grey level, and the two button faces are red and blue. The helpers paint on a
 * transparent canvas, so pixels that were not drawn can be told by their alpha. Leaving a picture
 * out exercises the fallback to the default drawing.
 */
#include "CustomLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
// Two colours that share no channel, so one pixel is enough to tell which face was drawn.
const auto upColour = juce::Colour (0xffff0000);
const auto downColour = juce::Colour (0xff0000ff);

juce::Image solid (int width, int height, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    image.clear (image.getBounds(), colour);
    return image;
}

/** A strip whose frame i is filled with grey level i, and whose leftover rows are green. */
juce::Image numberedStrip (int side, int height)
{
    juce::Image strip (juce::Image::ARGB, side, height, true);
    strip.clear (strip.getBounds(), juce::Colours::lime);

    // The level frame / 255 comes back as the 8-bit value frame, which is what frameShown reads.
    // Integer division leaves out an incomplete frame at the bottom.
    for (int frame = 0; frame < height / side; ++frame)
        strip.clear ({ 0, frame * side, side, side }, juce::Colour::greyLevel ((float) frame / 255.0f));

    return strip;
}

// Gives -1 for the green leftover rows. A pixel that was never drawn has red 0 and reads as frame
// 0, so only the higher frames prove that something was painted.
int frameShown (const juce::Image& canvas, int x, int y)
{
    const auto pixel = canvas.getPixelAt (x, y);
    return pixel.getGreen() == 255 && pixel.getRed() == 0 ? -1 : (int) pixel.getRed();
}

// The area must lie within the 200 by 200 canvas. The start and end angles are fixed, as the tests
// vary only the position.
juce::Image drawKnob (CustomLookAndFeel& lookAndFeel, juce::Rectangle<int> area, float position)
{
    juce::Image canvas (juce::Image::ARGB, 200, 200, true);
    juce::Graphics g (canvas);
    juce::Slider slider;
    lookAndFeel.drawRotarySlider (g, area.getX(), area.getY(), area.getWidth(), area.getHeight(), position, 0.0f, 1.0f, slider);
    return canvas;
}

juce::Colour centreOfButton (CustomLookAndFeel& lookAndFeel, juce::Button& button, bool highlighted, bool down)
{
    button.setSize (96, 60);
    juce::Image canvas (juce::Image::ARGB, 96, 60, true);
    juce::Graphics g (canvas);
    lookAndFeel.drawButtonBackground (g, button, juce::Colours::grey, highlighted, down);
    // The pixel is in the middle column but near the bottom edge, because a caption may be drawn
    // in the middle of the face.
    return canvas.getPixelAt (48, 55);
}

struct PlainButton final : juce::Button
{
    PlainButton() : Button ("plain") {}
    void paintButton (juce::Graphics&, bool, bool) override {}
};
}

//==============================================================================
TEST (KnobDrawing, FrameIndexTruncates)
{
    // The results follow position * 127 with the fraction dropped: 0.5 gives 63.5 and so frame 63,
    // and 0.999 gives 126.87 and so frame 126. Only 1.0 reaches the last frame.
    for (auto [position, frame] : { std::pair { 0.0f, 0 }, { 0.5f, 63 }, { 0.999f, 126 }, { 1.0f, 127 } })
        EXPECT_EQ (CustomLookAndFeel::frameIndexFor (position, 128), frame) << position;
}

TEST (KnobDrawing, FrameIndexStaysOnTheStripWhateverThePosition)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    // Not a number gives the first frame; positions outside 0 to 1, infinite ones included, give
    // the nearest end of the strip.
    for (auto [position, frame] : { std::pair { nan, 0 }, { -inf, 0 }, { -0.5f, 0 }, { 1.5f, 127 }, { inf, 127 } })
        EXPECT_EQ (CustomLookAndFeel::frameIndexFor (position, 128), frame) << position;
}

TEST (KnobDrawing, DrawsTheChosenFrameStretchedOverTheArea)
{
    // 9650 rows are 128 frames of 75 and 50 left over, so the frame count has to be rounded down
    // and the green rows must never show.
    CustomLookAndFeel lookAndFeel (numberedStrip (75, 9650), {}, {});

    for (auto [position, frame] : { std::pair { 0.0f, 0 }, { 0.5f, 63 }, { 1.0f, 127 } })
    {
        // The area covers columns 10 to 129 and rows 20 to 109. It is not square, so a frame drawn
        // with its proportions kept would miss some corners.
        const auto canvas = drawKnob (lookAndFeel, { 10, 20, 120, 90 }, position);

        for (auto corner : { juce::Point<int> (10, 20), { 129, 20 }, { 10, 109 }, { 129, 109 } })
            EXPECT_EQ (frameShown (canvas, corner.x, corner.y), frame) << position;

        // Just to the right of the area and just below it, the canvas must still be untouched.
        EXPECT_EQ (canvas.getPixelAt (131, 50).getAlpha(), 0);
        EXPECT_EQ (canvas.getPixelAt (50, 111).getAlpha(), 0);
    }
}

TEST (KnobDrawing, MissingStripFallsBackToTheDefaultKnob)
{
    CustomLookAndFeel lookAndFeel ({}, {}, {});
    const auto canvas = drawKnob (lookAndFeel, { 0, 0, 100, 100 }, 0.5f);

    // The default knob need not cover both points, so one drawn pixel is enough to show that
    // something was painted.
    EXPECT_FALSE (canvas.getPixelAt (50, 50).isTransparent() && canvas.getPixelAt (50, 10).isTransparent());
}

TEST (KnobDrawing, EmbeddedStripIsUsed)
{
    CustomLookAndFeel lookAndFeel;
    // Frame 0 at its own size of 75 by 75, so its transparent corners and opaque centre arrive
    // unscaled.
    const auto canvas = drawKnob (lookAndFeel, { 0, 0, 75, 75 }, 0.0f);

    EXPECT_TRUE (canvas.getPixelAt (0, 0).isTransparent());
    EXPECT_EQ (canvas.getPixelAt (37, 37).getAlpha(), 255);
}

//==============================================================================
struct FaceCase
{
    const char* description;
    // toggledOn is set on the button itself, while the other two are passed to the drawing call.
    bool toggledOn, highlighted, down;
    juce::Colour expected;
};

class ButtonFaces : public ::testing::TestWithParam<FaceCase>
{};

TEST_P (ButtonFaces, LitFaceOnlyWhenOnOrHeld)
{
    CustomLookAndFeel lookAndFeel ({}, solid (96, 60, upColour), solid (96, 60, downColour));
    juce::TextButton button;
    button.setToggleState (GetParam().toggledOn, juce::dontSendNotification);

    // Highlighting alone must not light the face; being toggled on or held down is enough, each
    // without the other.
    EXPECT_EQ (centreOfButton (lookAndFeel, button, GetParam().highlighted, GetParam().down), GetParam().expected)
        << GetParam().description;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (States, ButtonFaces, ::testing::Values (
    FaceCase { "released",            false, false, false, upColour },
    FaceCase { "under the mouse",     false, true,  false, upColour },
    FaceCase { "held down",           false, true,  true,  downColour },
    FaceCase { "toggled on",          true,  false, false, downColour },
    FaceCase { "toggled on and held", true,  false, true,  downColour }));
// clang-format on

TEST (ButtonDrawing, ButtonsOfAnyKindAndStateGetTheFullFace)
{
    CustomLookAndFeel lookAndFeel ({}, solid (96, 60, upColour), solid (96, 60, downColour));
    PlainButton plain;
    juce::TextButton disabled;
    disabled.setEnabled (false);

    EXPECT_EQ (centreOfButton (lookAndFeel, plain, false, false), upColour);
    // A disabled button must show exactly the same colour, so the face may not be faded.
    EXPECT_EQ (centreOfButton (lookAndFeel, disabled, false, false), upColour);
}

TEST (ButtonDrawing, MissingFaceFallsBackToTheDefaultBackground)
{
    // Only the lit face is missing and the button is up, yet the released face must not be drawn
    // either: the pictures count only as a pair.
    CustomLookAndFeel lookAndFeel ({}, solid (96, 60, upColour), {});
    juce::TextButton button;

    EXPECT_NE (centreOfButton (lookAndFeel, button, false, false), upColour);
}

TEST (ButtonDrawing, CaptionSinksOnePixelWhileOn)
{
    // With both faces black, the white caption is the only bright thing on the canvas, and
    // changing the face cannot disturb the search for it.
    CustomLookAndFeel lookAndFeel ({}, solid (96, 60, juce::Colours::black), solid (96, 60, juce::Colours::black));
    juce::TextButton button ("I");
    button.setSize (96, 60);
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    button.setColour (juce::TextButton::textColourOnId, juce::Colours::white);

    // Gives the first row from the top that has a bright pixel, or -1 if no caption was drawn.
    const auto topOfCaption = [&] (bool down) {
        juce::Image canvas (juce::Image::ARGB, 96, 60, true);
        juce::Graphics g (canvas);
        lookAndFeel.drawButtonBackground (g, button, juce::Colours::grey, false, down);

        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 96; ++x)
                if (canvas.getPixelAt (x, y).getBrightness() > 0.5f)
                    return y;

        return -1;
    };

    ASSERT_GE (topOfCaption (false), 0);
    EXPECT_EQ (topOfCaption (true), topOfCaption (false) + 1);
}

TEST (ButtonDrawing, CaptionFontIsBoldAtHalfTheHeight)
{
    CustomLookAndFeel lookAndFeel;
    juce::TextButton button;
    // An odd height shows that the half is not rounded: 33 gives 16.5.
    const auto font = lookAndFeel.getTextButtonFont (button, 33);

    EXPECT_FLOAT_EQ (font.getHeight(), 16.5f);
    EXPECT_TRUE (font.isBold());
}
