#include "PluginEditor.h"
#include "ArtworkImage.h"
#include "DesignLayout.h"

#include <BinaryData.h>

using namespace kestrix;

namespace
{
/** A design value scaled to the window, truncated toward zero. */
int scaled (int designValue, float scale) noexcept
{
    return (int) ((float) designValue * scale);
}

/** Single-precision product rounded to the nearest integer, halves to even. */
int roundedProduct (int windowSize, float proportion) noexcept
{
    return (int) std::nearbyint ((float) windowSize * proportion);
}

juce::Rectangle<int> scaled (DesignLayout::Box box, float scale) noexcept
{
    return { scaled (box.x, scale), scaled (box.y, scale), scaled (box.width, scale), scaled (box.height, scale) };
}

/** Centres a size within an area, the offsets truncated toward zero. */
juce::Rectangle<int> centredIn (juce::Rectangle<int> area, int width, int height) noexcept
{
    return { area.getX() + (area.getWidth() - width) / 2, area.getY() + (area.getHeight() - height) / 2, width, height };
}

/** Shows the help panel inside its editor, modal for that editor alone: every other window of
    the process, other editors in the same host among them, goes on taking input. */
class HelpCallOutBox final : public juce::CallOutBox
{
public:
    HelpCallOutBox (juce::Component& panel, juce::Rectangle<int> areaToPointTo, juce::Component& editorToShowIn)
        : CallOutBox (panel, areaToPointTo, &editorToShowIn),
          editor (editorToShowIn)
    {
    }

    bool canModalEventBeSentToComponent (const juce::Component* target) override
    {
        return target != &editor && ! editor.isParentOf (target);
    }

private:
    juce::Component& editor;
};

/** The framework asks only the topmost modal component what it blocks, so a help box beneath
    another editor's would leave its own editor open to every click: one is open at a time. */
void closeEveryHelpBox()
{
    for (auto i = juce::Component::getNumCurrentlyModalComponents(); --i >= 0;)
    {
        if (auto* box = dynamic_cast<HelpCallOutBox*> (juce::Component::getCurrentlyModalComponent (i)))
        {
            box->exitModalState (0);
            box->setVisible (false);
        }
    }
}

std::unique_ptr<juce::Drawable> createLogo()
{
    if (const auto svg = juce::XmlDocument::parse (juce::String::fromUTF8 (BinaryData::marovane_logo_svg,
                                                                           BinaryData::marovane_logo_svgSize)))
        return juce::Drawable::createFromSVG (*svg);

    return {};
}
}

//==============================================================================
PitchStrumProcessorEditor::PitchStrumProcessorEditor (PitchStrumProcessor& p)
    : PitchStrumProcessorEditor (p, ArtworkImage::fromMemory (BinaryData::Kestrix_Blank_Gui_v2_png,
                                                              BinaryData::Kestrix_Blank_Gui_v2_pngSize))
{
}

PitchStrumProcessorEditor::PitchStrumProcessorEditor (PitchStrumProcessor& p, juce::Image background)
    : AudioProcessorEditor (&p),
      audioProcessor (p),
      backgroundImage (std::move (background)),
      plate (p.params.plate)
{
    // Without a decodable picture the window keeps the design geometry and paints black.
    imageWidth = backgroundImage.isValid() ? backgroundImage.getWidth() : DesignLayout::width;
    imageHeight = backgroundImage.isValid() ? backgroundImage.getHeight() : DesignLayout::height;

    logoDrawable = createLogo();

    aspectConstrainer.setFixedAspectRatio ((double) imageWidth / (double) imageHeight);
    setResizable (true, true);
    setResizeLimits (imageWidth / 3, imageHeight / 3, imageWidth * 2, imageHeight * 2);

    constexpr auto platePlace = DesignLayout::plate;
    plateProportions = { (float) platePlace.x / (float) imageWidth, (float) platePlace.y / (float) imageHeight,
                         (float) platePlace.width / (float) imageWidth, (float) platePlace.height / (float) imageHeight };
    addAndMakeVisible (plate);

    const auto& params = audioProcessor.params;
    noteLengthAttachment = std::make_unique<juce::SliderParameterAttachment> (params.noteLength.object, noteLengthSlider);
    addKnob (noteLengthSlider);
    noteLengthSlider.setTitle ("Note length");

    octaveRangeAttachment = std::make_unique<juce::SliderParameterAttachment> (params.octaveRange.object, octaveRangeSlider);
    addKnob (octaveRangeSlider);
    octaveRangeSlider.setTitle ("Octave range");

    strumOnlyAttachment = std::make_unique<juce::ButtonParameterAttachment> (params.strumOnly.object, strumOnlyButton);
    addToggle (strumOnlyButton);
    strumOnlyButton.setTitle ("Strum only");

    helpButton.setButtonText ("?");
    helpButton.setLookAndFeel (&customLookAndFeel);
    helpButton.setComponentID ("midi_learn_button");
    helpButton.setTitle ("Help");
    helpButton.onClick = [this] { showHelp(); };
    addAndMakeVisible (helpButton);

    bypassAttachment = std::make_unique<juce::ButtonParameterAttachment> (params.power.object, bypassButton);
    addToggle (bypassButton);
    bypassButton.setTitle ("Power");

    setSize (imageWidth / 2, imageHeight / 2);
}

PitchStrumProcessorEditor::~PitchStrumProcessorEditor()
{
    for (auto* control : std::initializer_list<juce::Component*> { &noteLengthSlider, &octaveRangeSlider, &strumOnlyButton,
                                                                   &helpButton, &bypassButton })
        control->setLookAndFeel (nullptr);
}

void PitchStrumProcessorEditor::addKnob (juce::Slider& knob)
{
    knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 80, 20);
    knob.setLookAndFeel (&customLookAndFeel);
    addAndMakeVisible (knob);
}

void PitchStrumProcessorEditor::addToggle (juce::TextButton& toggle)
{
    toggle.setButtonText ({});
    toggle.setClickingTogglesState (true);
    toggle.setLookAndFeel (&customLookAndFeel);
    addAndMakeVisible (toggle);
}

void PitchStrumProcessorEditor::showHelp()
{
    // A click on the button while the box is open goes to the box, which closes.
    if (helpBox != nullptr)
        return;

    closeEveryHelpBox();
    helpPanel = std::make_unique<HelpComponent>();
    helpBox = std::make_unique<HelpCallOutBox> (*helpPanel, helpButton.getBounds(), *this);
    placeHelp();
    helpBox->enterModalState (true, juce::ModalCallbackFunction::forComponent (helpClosed, this), false);
}

/** The panel at its own size where the window has room for it, shrunk to fit a smaller one (never
    to nothing, for a host that makes the window smaller than its limits). The host's scale
    reaches it through the editor's own. */
void PitchStrumProcessorEditor::placeHelp()
{
    const auto border = 2 * helpBox->getBorderSize();
    const auto fit = juce::jmin (1.0f, (float) (getWidth() - 2) / (float) (helpPanel->getWidth() + border),
                                 (float) (getHeight() - 2) / (float) (helpPanel->getHeight() + border));

    helpPanel->setTransform (juce::AffineTransform::scale (juce::jmax (fit, 0.01f)));
    helpBox->updatePosition (helpButton.getBounds(), getLocalBounds());
}

/** Called once the box has left its modal state, on a later turn of the message loop; with no
    editor when the editor has gone first and taken the box with it. */
void PitchStrumProcessorEditor::helpClosed (int, PitchStrumProcessorEditor* editor)
{
    if (editor == nullptr)
        return;

    editor->helpBox = nullptr;
    editor->helpPanel = nullptr;
}

//==============================================================================
void PitchStrumProcessorEditor::setScaleFactor (float newScale)
{
    // The framework's wrappers size the host's window to hold the scaled editor: a scale of zero
    // or one not a number gives it no size or a size of no number, a huge one billions of pixels.
    constexpr auto smallestHostScale = 0.25f, largestHostScale = 8.0f;

    if (std::isfinite (newScale) && newScale > 0.0f)
        AudioProcessorEditor::setScaleFactor (juce::jlimit (smallestHostScale, largestHostScale, newScale));
}

void PitchStrumProcessorEditor::resized()
{
    aspectConstrainer.setBoundsForComponent (this, getBounds(), false, false, false, false);

    const auto width = getWidth();
    const auto height = getHeight();

    plate.setBounds (roundedProduct (width, plateProportions.getX()), roundedProduct (height, plateProportions.getY()),
                     roundedProduct (width, plateProportions.getWidth()), roundedProduct (height, plateProportions.getHeight()));

    const auto scale = (float) width / (float) imageWidth;
    logoBounds = scaled (DesignLayout::logo, scale);

    layOutControls (scale);

    if (helpBox != nullptr)
        placeHelp();
}

void PitchStrumProcessorEditor::layOutControls (float scale)
{
    helpButton.setBounds (scaled (DesignLayout::helpButton, scale));
    bypassButton.setBounds (scaled (DesignLayout::bypassButton, scale));

    auto row = scaled (DesignLayout::controlRow, scale);
    const auto columnWidth = row.getWidth() / 3;
    const auto margin = scaled (DesignLayout::columnMargin, scale);
    const auto knobSize = (int) ((float) (juce::jmin (columnWidth, row.getHeight()) - scaled (DesignLayout::knobInset, scale))
                                 * DesignLayout::knobShare);

    const auto nextColumn = [&] { return row.removeFromLeft (columnWidth).reduced (margin); };

    noteLengthSlider.setBounds (centredIn (nextColumn(), knobSize, knobSize));
    octaveRangeSlider.setBounds (centredIn (nextColumn(), knobSize, knobSize));
    strumOnlyButton.setBounds (centredIn (nextColumn(), scaled (DesignLayout::strumOnlyWidth, scale),
                                          scaled (DesignLayout::strumOnlyHeight, scale)));
}

//==============================================================================
void PitchStrumProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);

    if (backgroundImage.isValid() && ! getLocalBounds().isEmpty())
        g.drawImage (backgroundForScreen (g.getInternalContext().getPhysicalPixelScaleFactor()),
                     getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);

    if (logoDrawable != nullptr && ! logoBounds.isEmpty())
        logoDrawable->drawWithin (g, logoBounds.toFloat(), juce::RectanglePlacement::centred, 1.0f);
}

/** The window's area on the screen in physical pixels, where the display's and the host's scale
    are both part of the context's transform; the artwork's own area for a size with no sensible
    copy (an absurd host scale), which then gets the artwork drawn stretched at every paint.
*/
juce::Rectangle<int> PitchStrumProcessorEditor::screenAreaFor (float physicalPixelScale) const
{
    // The largest window on a display of scale 2: beyond it a copy costs more than it saves.
    constexpr auto largestCopiedScale = 4;

    const auto screenWidth = (double) getWidth() * (double) physicalPixelScale;
    const auto screenHeight = (double) getHeight() * (double) physicalPixelScale;

    const auto copyable = screenWidth >= 1.0 && screenHeight >= 1.0
                       && screenWidth <= (double) (backgroundImage.getWidth() * largestCopiedScale)
                       && screenHeight <= (double) (backgroundImage.getHeight() * largestCopiedScale);

    return copyable ? juce::Rectangle<int> (juce::roundToInt (screenWidth), juce::roundToInt (screenHeight))
                    : backgroundImage.getBounds();
}

/** The picture to draw over the window. The copy at the window's size on the screen draws as a
    plain copy (and at scale 2 the artwork itself is one, pixel for pixel). A paint at any other
    size draws the artwork, scaled as it is drawn, and asks for a copy at that size once no paint
    at another size has come for a while: each step of a live resize, or a host's snapshot at
    another scale between paints on the screen, then costs one scaled drawing, and no copy of up to
    5376 x 3072 pixels. (A snapshot of a window left idle for that while is taken for a new size: it
    costs a copy at its scale, and the next paint on the screen another.) The two drawings look the
    same, so the window needs no paint when the copy is made.
*/
const juce::Image& PitchStrumProcessorEditor::backgroundForScreen (float physicalPixelScale)
{
    // Longer than the steps of a drag of the resizer corner are apart.
    constexpr auto settlingMilliseconds = 200;

    const auto screenArea = screenAreaFor (physicalPixelScale);
    const auto& settled = backgroundAtScreenSize.isValid() ? backgroundAtScreenSize : backgroundImage;

    if (screenArea == settled.getBounds())
    {
        stopTimer();
        return settled;
    }

    // Only a paint at another size puts the copy off; a control repainting its part of the
    // window at this size, many times a second while a wheel turns it, does not.
    if (screenArea != screenAreaToSettle || ! isTimerRunning())
    {
        screenAreaToSettle = screenArea;
        startTimer (settlingMilliseconds);
    }

    return backgroundImage;
}

void PitchStrumProcessorEditor::timerCallback()
{
    stopTimer();

    // Dropped first, so a new size never holds two copies at once.
    backgroundAtScreenSize = {};

    if (screenAreaToSettle != backgroundImage.getBounds())
        backgroundAtScreenSize = rescaleBackground (backgroundImage, screenAreaToSettle.getWidth(), screenAreaToSettle.getHeight());
}

void PitchStrumProcessorEditor::mouseMove (const juce::MouseEvent& event)
{
    setMouseCursor (logoBounds.contains (event.getPosition()) ? juce::MouseCursor::PointingHandCursor
                                                              : juce::MouseCursor::NormalCursor);
}

void PitchStrumProcessorEditor::mouseDown (const juce::MouseEvent& event)
{
    if (logoBounds.contains (event.getPosition()))
        openWebSite (juce::URL (JucePlugin_ManufacturerWebsite));
}

//==============================================================================
PitchStrumProcessorEditor::HelpComponent::HelpComponent()
{
    const juce::URL webSite (JucePlugin_ManufacturerWebsite);

    helpLink.setButtonText ("Check out our products at " + webSite.getDomain());
    helpLink.setURL (webSite);
    helpLink.setColour (juce::HyperlinkButton::textColourId, juce::Colour (0xff00ffff));

    helpLabel.setText (getHelpText(), juce::dontSendNotification);
#if JUCE_MAJOR_VERSION >= 8
    helpLabel.setFont (juce::FontOptions (14.0f, juce::Font::plain));
#else
    helpLabel.setFont (juce::Font (14.0f, juce::Font::plain));
#endif
    helpLabel.setColour (juce::Label::textColourId, juce::Colour (0xffdddddd));
    helpLabel.setJustificationType (juce::Justification::topLeft);
    helpLabel.setEditable (false, false, false);
    helpLabel.setMinimumHorizontalScale (1.0f);

    closeButton.setButtonText ("Got it!");
    closeButton.onClick = [this] {
        // The box closes on a later turn of the message loop, after this handler has returned.
        if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
            box->dismiss();
    };

    addAndMakeVisible (helpLink);
    addAndMakeVisible (helpLabel);
    addAndMakeVisible (closeButton);

    setSize (450, 550);
}

PitchStrumProcessorEditor::HelpComponent::~HelpComponent() = default;

void PitchStrumProcessorEditor::HelpComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xee222222));
    g.setColour (juce::Colour (0xff000000));
    g.drawRect (getLocalBounds().toFloat(), 1.0f);
}

void PitchStrumProcessorEditor::HelpComponent::resized()
{
    auto area = juce::Rectangle<int> (15, 15, juce::jmax (0, getWidth() - 30), juce::jmax (0, getHeight() - 30));
    const auto take = [&area] (int wanted) { return juce::jmin (wanted, area.getHeight()); };

    closeButton.setBounds (area.removeFromBottom (take (25)));
    area.removeFromBottom (take (10));
    helpLink.setBounds (area.removeFromTop (take (24)));
    area.removeFromTop (take (5));
    helpLabel.setBounds (area);
}

juce::String PitchStrumProcessorEditor::HelpComponent::getHelpText()
{
    return juce::StringArray {
        "--- How It Works ---",
        "Hold one or more notes on your keyboard to create a 'chord'. Then, move the Kestrix (or your Pitch Wheel) left and right to play the notes.",
        "",
        "--- Controls ---",
        "* Note Length (Left Knob): Controls how long each note plays for (in milliseconds). This can also be controlled by your Mod Wheel (CC1).",
        "",
        "* Octave Range (Right Knob): Sets how many octaves the held chord is repeated across the Kestrix. More octaves = more notes to strum.",
        "",
        "* Strum Only Mode (Button): When 'On', the notes you press are silenced, allowing only the strummed notes to be heard.",
        "",
        "--- Pro Tools Setup ---",
        "This is a MIDI Effect plugin. It must be placed *before* your instrument plugin.",
        "1. On a new Instrument Track, add Kestrix as the *first* insert (in the 'MIDI Effect' category).",
        "2. Add your software instrument (e.g., Mini Grand, Xpand!2) as the *second* insert.",
        "",
        "--- Automation (Pro Tools) ---",
        "To record your strumming, you must enable automation for the 'Kestrix' parameter.",
        "1. On the plugin window, click the 'Plug-in Automation' button (next to 'Bypass').",
        "2. Find 'Kestrix' in the list and click 'Add'.",
        "3. Set the track's automation mode to 'Write' or 'Latch' to record your movements."
    }
        .joinIntoString ("\n");
}
