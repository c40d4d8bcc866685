/*
 * Exercises the plug-in's editor as a host, a user and a screen would: layout, plate gestures,
 * parameter binding, sharpness at different scales, help panel and teardown. Most tests build on
 * EditorFixture, which owns a processor and its editor and sends mouse events in editor
 * coordinates to the component under them. Image tests compare what the editor paints with the
 * same artwork drawn straight at the target scale. Much of the editor's work arrives by message,
 * so tests pump the message loop before checking such results. An editor is reported to its
 * processor with editorBeingDeleted before it is destroyed.
 */
#include "PluginEditor.h"
#include "ParameterSet.h"
#include "support/MessagePump.h"
#include "support/RealtimeChecker.h"
#include "support/TrafficAudioThread.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <map>
#include <thread>

using namespace kestrix;

namespace
{
// The position is in the component's own coordinates. The event is a single click with no modifier
// or button flags, its press position and time equal to its own, and it is not marked as dragged.
juce::MouseEvent mouseAt (juce::Component& component, int x, int y)
{
    const juce::Point<float> position ((float) x, (float) y);
    const auto now = juce::Time::getCurrentTime();

    // clang-format off
        return { juce::Desktop::getInstance().getMainMouseSource(), position, {},
                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY,
                 &component, &component, now, position, now, 1, false };
    // clang-format on
}

/** Counts the gestures and value changes a parameter reports, as a host would see them. */
struct GestureCounter final : juce::AudioProcessorParameter::Listener
{
    // Listens to the parameter and not to the editor, so it still counts what is reported while
    // the editor is being destroyed. It must go before the processor that owns the parameter.
    explicit GestureCounter (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~GestureCounter() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }

    juce::AudioProcessorParameter& parameter;
    int begins = 0, ends = 0, changes = 0;
};

/** A processor with its editor, created and deleted the way a host does. */
struct EditorFixture : ::testing::Test
{
    PitchStrumProcessor processor;
    // Declared after the processor, so it is destroyed first; the editor refers to the processor
    // for its whole life.
    std::unique_ptr<PitchStrumProcessorEditor> editor { static_cast<PitchStrumProcessorEditor*> (processor.createEditor()) };
    juce::RangedAudioParameter& plate = *processor.parameters.getParameter (ParameterSet::plate.id);
    int linksOpened = 0;

    EditorFixture()
    {
        // Replaces the link opener, so a click on the logo is counted instead of starting a
        // browser.
        editor->openWebSite = [this] (const juce::URL&) { ++linksOpened; };
    }

    ~EditorFixture() override
    {
        // A test that closes the editor itself sets the pointer to null, which keeps the processor
        // from being told twice.
        if (editor != nullptr)
            processor.editorBeingDeleted (editor.get());
    }

    // Controls are found by exact position, so a rectangle is good for one editor size only.
    // Returns null when no child has these bounds, which is how the layout tests detect a
    // misplaced control.
    juce::Component* childWithBounds (juce::Rectangle<int> bounds) const
    {
        for (auto* child : editor->getChildren())
            if (child->getBounds() == bounds)
                return child;

        return nullptr;
    }

    juce::TextButton& helpButton() const
    {
        return *dynamic_cast<juce::TextButton*> (editor->findChildWithID ("midi_learn_button"));
    }

    // As the framework does: the press goes to the component under it, and the drag and
    // release to the same one, in its own coordinates.
    void press (int x, int y)
    {
        // The editor itself takes the press when no visible child lies under the point.
        pressed = editor.get();

        // Children are listed from back to front, so letting the last match win picks the topmost
        // one.
        for (auto* child : editor->getChildren())
            if (child->isVisible() && child->getBounds().contains (x, y))
                pressed = child;

        pressed->mouseDown (mouseAtEditorPoint (x, y));
    }

    // Goes to the component that took the press, even when the point is far outside it, so a drag
    // can leave the plate and still steer it.
    void drag (int x, int y) { pressed->mouseDrag (mouseAtEditorPoint (x, y)); }
    void release (int x, int y) { pressed->mouseUp (mouseAtEditorPoint (x, y)); }

    juce::MouseEvent mouseAtEditorPoint (int x, int y) const
    {
        // The tests speak in editor coordinates while a component expects its own: with the plate
        // at (128, 272), the editor point (200, 290) becomes (72, 18).
        const auto local = pressed->getLocalPoint (editor.get(), juce::Point<int> { x, y });
        return mouseAt (*pressed, local.x, local.y);
    }

    // Starts at the editor, so a release without an earlier press still has a receiver. It is not
    // valid once a test has deleted the editor.
    juce::Component* pressed = editor.get();
};

using R = juce::Rectangle<int>;

// Expected rectangles for one window size. Those for the opening size are those for the 1344 by
// 768 design halved with fractions dropped: the plate's x of 257 becomes 128 and the strum
// button's height of 65 becomes 32.
struct LayoutCase
{
    int width, height;
    R plate, logo, help, bypass, noteLength, octaveRange, strumOnly;
};

// clang-format off
    const LayoutCase layoutCases[] {
        { 672, 384,   { 128, 272, 418, 51 },  { 296, 50, 90, 45 },   { 45, 45, 33, 33 }, { 588, 45, 50, 30 },
                      { 144, 151, 72, 72 },   { 305, 151, 72, 72 },  { 452, 171, 100, 32 } },
        { 1344, 768,  { 257, 544, 836, 102 }, { 593, 100, 180, 90 }, { 90, 90, 66, 66 }, { 1176, 90, 100, 60 },
                      { 289, 303, 144, 144 }, { 611, 303, 144, 144 }, { 905, 342, 200, 65 } },
    };
// clang-format on
}

//==============================================================================
TEST_F (EditorFixture, OpensAtHalfTheDesignSize)
{
    // Half of the 1344 by 768 design.
    EXPECT_EQ (editor->getWidth(), 672);
    EXPECT_EQ (editor->getHeight(), 384);
}

TEST_F (EditorFixture, ControlsSitAtTheirDesignRectangles)
{
    for (const auto& c : layoutCases)
    {
        SCOPED_TRACE (c.width);
        editor->setSize (c.width, c.height);

        EXPECT_EQ (editor->getPlateBounds(), c.plate);
        EXPECT_EQ (editor->getLogoBounds(), c.logo);
        EXPECT_EQ (helpButton().getBounds(), c.help);

        // These controls have no accessor, so a child with exactly the expected bounds has to
        // exist. The rectangle is printed when it does not.
        for (auto bounds : { c.bypass, c.noteLength, c.octaveRange, c.strumOnly })
            EXPECT_NE (childWithBounds (bounds), nullptr) << bounds.toString();
    }
}

TEST_F (EditorFixture, SmallestSizeKeepsTheRowRules)
{
    // A third of the design size. Dividing the note length knob's design position (289, 303) by
    // three would give (96, 101), yet (95, 100) is expected, so the row is not simply the design
    // scaled down. The sizes do divide: 144 becomes 48, and 200 by 65 becomes 66 by 21.
    editor->setSize (448, 256);

    for (auto bounds : { R { 95, 100, 48, 48 }, R { 202, 100, 48, 48 }, R { 300, 114, 66, 21 } })
        EXPECT_NE (childWithBounds (bounds), nullptr) << bounds.toString();
}

TEST_F (EditorFixture, HostSizesKeepTheAspectRatio)
{
    // The width decides and the requested height is ignored. The ratio is 7 to 4, rounded to
    // nearest: 1000 gives 571.4 and so 571, and 701 gives 400.6 and so 401.
    for (auto [width, requestedHeight, expectedHeight] : { std::tuple { 1000, 1000, 571 }, { 701, 300, 401 }, { 672, 384, 384 } })
    {
        editor->setSize (width, requestedHeight);
        EXPECT_EQ (editor->getWidth(), width);
        EXPECT_EQ (editor->getHeight(), expectedHeight) << width;
    }
}

TEST_F (EditorFixture, ResizingStaysWithinLimits)
{
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    // The limits are a third and twice the design size, both in its 7 to 4 ratio.
    EXPECT_EQ (constrainer->getMinimumWidth(), 448);
    EXPECT_EQ (constrainer->getMinimumHeight(), 256);
    EXPECT_EQ (constrainer->getMaximumWidth(), 2688);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1536);

    // Unlike setSize, this call goes through the constrainer, as dragging the window's corner
    // does.
    editor->setBoundsConstrained ({ 0, 0, 100, 100 });
    EXPECT_EQ (editor->getBounds(), (R { 0, 0, 448, 256 }));

    editor->setBoundsConstrained ({ 0, 0, 9000, 9000 });
    EXPECT_EQ (editor->getBounds(), (R { 0, 0, 2688, 1536 }));
}

//==============================================================================
struct PressCase
{
    int x, y;
    float expectedNormalised;
};

// Presses on the edges of the plate and one pixel beyond them, at the opening size, where the
// plate covers x 128 to 545 and y 272 to 322.
class PlatePress : public EditorFixture, public ::testing::WithParamInterface<PressCase>
{};

TEST_P (PlatePress, SetsThePositionFromX)
{
    // A press that misses must leave this value alone, so 0.5 is the expected result for the
    // points outside the plate. For a hit the position is (x - 128) / 418: x 336 gives 208 / 418,
    // or about 0.4976, which the tight tolerance tells apart from 0.5. The last column gives 417 /
    // 418, so a press by itself stops just short of 1.
    plate.setValueNotifyingHost (0.5f);
    press (GetParam().x, GetParam().y);
    release (GetParam().x, GetParam().y);

    EXPECT_NEAR (plate.getValue(), GetParam().expectedNormalised, 1.0e-6f);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (OpeningSize, PlatePress, ::testing::Values (
    PressCase { 128, 272, 0.0f },
    PressCase { 545, 322, 417.0f / 418.0f },
    PressCase { 336, 300, 208.0f / 418.0f },
    PressCase { 300, 271, 0.5f },
    PressCase { 300, 323, 0.5f },
    PressCase { 127, 300, 0.5f },
    PressCase { 546, 300, 0.5f }));
// clang-format on

struct DragCase
{
    int x, y;
    float expectedNormalised;
};

// Drags that begin on the plate and end on it, past its ends, or far above or below it.
class PlateDrag : public EditorFixture, public ::testing::WithParamInterface<DragCase>
{};

// The value depends on x alone and is held to 0 to 1. x 546 gives (546 - 128) / 418 = 1, the full
// range that a press cannot reach; -40 is held at 0; and (336, -50) still gives 208 / 418.
TEST_P (PlateDrag, ClampsToThePlateWhereverTheMouseGoes)
{
    press (300, 300);
    drag (GetParam().x, GetParam().y);

    // Checked before the release, so the value can only come from the press and the drag.
    EXPECT_NEAR (plate.getValue(), GetParam().expectedNormalised, 1.0e-6f);
    release (GetParam().x, GetParam().y);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (OpeningSize, PlateDrag, ::testing::Values (
    DragCase { 546, 300, 1.0f },
    DragCase { 5000, -900, 1.0f },
    DragCase { -40, 300, 0.0f },
    DragCase { 128, 2000, 0.0f },
    DragCase { 336, -50, 208.0f / 418.0f }));
// clang-format on

TEST_F (EditorFixture, EachDragIsExactlyOneGesture)
{
    // One change comes from the press and twenty from the drags at x 200, 220 and so on to 580,
    // which makes 21. The first drag repeats the press position and the last two lie past the
    // plate's right end, so a change is reported for each event, even when the value stays the
    // same.
    GestureCounter counter (plate);

    press (200, 290);
    for (int x = 200; x < 600; x += 20)
        drag (x, 290 + x % 7);
    release (600, 290);

    EXPECT_EQ (counter.begins, 1);
    EXPECT_EQ (counter.ends, 1);
    EXPECT_EQ (counter.changes, 21);

    // A release with no drag in progress must not end a gesture a second time; hosts expect begins
    // and ends to be paired.
    release (600, 290);
    EXPECT_EQ (counter.ends, 1);
}

// Two presses move the plate twice, but the second must not begin a gesture inside the open one.
// The first release closes it and the second finds nothing to close.
TEST_F (EditorFixture, ASecondPressDuringADragJoinsItsGesture)
{
    GestureCounter counter (plate);

    press (200, 290);
    press (300, 290);
    release (300, 290);
    release (300, 290);

    EXPECT_EQ (counter.begins, 1);
    EXPECT_EQ (counter.ends, 1);
    EXPECT_EQ (counter.changes, 2);
}

TEST_F (EditorFixture, ClosingTheWindowMidDragEndsTheGesture)
{
    GestureCounter counter (plate);

    press (200, 290);
    drag (250, 290);
    // No release is sent, so the end of the gesture has to come from the editor's teardown.
    // Without it a host would go on believing that the parameter is held.
    processor.editorBeingDeleted (editor.get());
    editor = nullptr;

    EXPECT_EQ (counter.begins, 1);
    EXPECT_EQ (counter.ends, 1);
}

TEST_F (EditorFixture, PressOutsideThePlateNeverDrags)
{
    GestureCounter counter (plate);

    // This point is on the bare editor, which therefore also receives the drags that cross the
    // plate. What counts is where the press began, not where the mouse goes.
    press (20, 20);
    drag (300, 300);
    drag (500, 300);
    release (500, 300);

    EXPECT_EQ (counter.begins + counter.ends + counter.changes, 0);
    // The plate's untouched starting value, the middle step 8192 of a range that ends at 16383. It
    // is slightly above 0.5.
    EXPECT_FLOAT_EQ (plate.getValue(), 8192.0f / 16383.0f);
}

TEST_F (EditorFixture, LogoOpensTheWebSiteAndStartsNoDrag)
{
    GestureCounter counter (plate);

    // Inside the logo, which spans x 296 to 385 and y 50 to 94 at this size. The drag then moves
    // over the plate's area, which must not pick it up.
    press (300, 60);
    drag (300, 300);
    release (300, 300);

    EXPECT_EQ (linksOpened, 1);
    EXPECT_EQ (counter.begins + counter.ends + counter.changes, 0);
}

TEST_F (EditorFixture, SameRelativePlaceGivesTheSamePositionAtAnySize)
{
    // Presses a quarter of the way along the plate. The height passed to setSize does not matter
    // because the editor derives it from the width, and the release at the origin leaves the value
    // as pressed.
    const auto positionAt = [this] (int width) {
        editor->setSize (width, 1);
        const auto bounds = editor->getPlateBounds();
        press (bounds.getX() + bounds.getWidth() / 4, bounds.getCentreY());
        release (0, 0);
        return plate.getValue();
    };

    const auto atOpening = positionAt (672);

    // Whole pixels make the quarter inexact, hence the tolerance: 104 / 418 is 0.2488 at the
    // opening size and 209 / 836 is 0.25 at twice that.
    for (auto width : { 448, 1344, 2688 })
        EXPECT_NEAR (positionAt (width), atOpening, 0.01f) << width;
}

TEST_F (EditorFixture, ArtworkGeneratorDrawsWhereTheEditorLaysOut)
{
    // tools/make_artwork.py names each box it draws as NAME = (x, y, width, height).
    const auto generator = juce::File (KESTRIX_SOURCE_DIR).getChildFile ("tools/make_artwork.py").loadFileAsString();
    // Takes the text between "NAME = (" and the next closing bracket and splits it at the commas.
    // The leading line break ties the name to the start of a line, so a longer name that ends the
    // same way does not match. Anything but four numbers, including an unreadable file, gives an
    // empty rectangle that fails the comparisons with the plate, logo and help bounds.
    const auto artworkBox = [&generator] (const juce::String& name) {
        const auto line = generator.fromFirstOccurrenceOf ("\n" + name + " = (", false, false).upToFirstOccurrenceOf (")", false, false);
        juce::StringArray numbers;
        numbers.addTokens (line, ",", {});
        return numbers.size() == 4 ? R { numbers[0].getIntValue(), numbers[1].getIntValue(), numbers[2].getIntValue(), numbers[3].getIntValue() }
                                   : R {};
    };

    // The generator's boxes are in design pixels, so they can be compared without scaling only at
    // the full design size.
    editor->setSize (1344, 768);

    const auto helpBounds = helpButton().getBounds();
    EXPECT_EQ (artworkBox ("PLATE"), editor->getPlateBounds());
    EXPECT_EQ (artworkBox ("LOGO_RECT"), editor->getLogoBounds());
    EXPECT_EQ (artworkBox ("HELP_RECT"), helpBounds);

    for (const auto* name : { "POWER_RECT", "NOTE_KNOB", "OCTAVE_KNOB", "STRUM_RECT" })
        EXPECT_NE (childWithBounds (artworkBox (name)), nullptr) << name;
}

TEST_F (EditorFixture, KnobsAndTogglesFollowTheirParameters)
{
    // The strum-only button, found by its place at the opening size.
    auto* toggle = dynamic_cast<juce::Button*> (childWithBounds ({ 452, 171, 100, 32 }));
    ASSERT_NE (toggle, nullptr);

    processor.parameters.getParameter (ParameterSet::strumOnly.id)->setValueNotifyingHost (1.0f);
    EXPECT_TRUE (toggle->getToggleState());

    // The click is delivered by message and not within this call, so the message loop has to run
    // before the parameter can be read.
    toggle->triggerClick();
    pumpMessagesUntil ([toggle] { return ! toggle->getToggleState(); });
    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue (ParameterSet::strumOnly.id)->load(), 0.0f);
}

TEST_F (EditorFixture, ControlsCarryAccessibleTitlesAndKnobsTheirValueText)
{
    // A null knobParameterId marks a control that is checked for its title alone. For the knobs
    // the spoken value must equal the parameter's own text, so the expectation follows a change of
    // its formatting.
    struct AccessibleCase
    {
        R bounds;
        const char* title;
        const char* knobParameterId;
    };

    const AccessibleCase cases[] {
        { { 144, 151, 72, 72 }, "Note length", "NOTE_LENGTH" },
        { { 305, 151, 72, 72 }, "Octave range", "OCTAVE_RANGE" },
        { { 452, 171, 100, 32 }, "Strum only", nullptr },
        { { 588, 45, 50, 30 }, "Power", nullptr },
        { { 45, 45, 33, 33 }, "Help", nullptr },
        { { 128, 272, 418, 51 }, "Plate", nullptr },
    };

    // Screen readers reach the controls only through a window on the desktop.
    editor->addToDesktop (0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.title);
        auto* control = childWithBounds (c.bounds);
        // Stops here because the handler is fetched through this pointer next.
        ASSERT_NE (control, nullptr);
        auto* handler = control->getAccessibilityHandler();
        ASSERT_NE (handler, nullptr);

        EXPECT_EQ (handler->getTitle(), c.title);

        if (c.knobParameterId != nullptr)
        {
            ASSERT_NE (handler->getValueInterface(), nullptr);
            EXPECT_EQ (handler->getValueInterface()->getCurrentValueAsString(),
                       processor.parameters.getParameter (c.knobParameterId)->getCurrentValueAsText());
        }
    }

    editor->removeFromDesktop();
}

//==============================================================================
TEST_F (EditorFixture, ModWheelOnTheAudioThreadBlocksOnlyInsideTheFrameworkNotification)
{
    processor.prepareToPlay (48000.0, 512);
    juce::MidiBuffer midi;
    // Room is made before the check begins, so that the buffer itself has no reason to allocate
    // during the block.
    midi.ensureSize (256);
    realtime::Findings violations, exempted;

    // The block must run away from the message thread: there the knob's attachment would update
    // the knob directly, while from another thread it posts the update, which is the path under
    // test.
    std::thread audioThread ([&] {
        juce::AudioBuffer<float> audio;
        const juce::uint8 modWheel[] { 0xb0, 1, 127 };
        midi.addEvent (modWheel, 3, 0);

        // Begins after the event has been added, so that only processBlock is watched. The
        // findings are copied out while the check is still alive, and join() makes them readable
        // on the main thread without further locking.
        const realtime::ScopedRealtimeCheck check;
        processor.processBlock (audio, midi);
        violations = check.violations();
        exempted = check.exempted();
    });
    audioThread.join();

    EXPECT_EQ (violations.total(), 0u) << violations.describe();

    // The knob's attachment posts itself to the message thread from there: the message
    // queue's lock, and a write to the socket that wakes the message thread.
    EXPECT_TRUE (exempted.contains ("pthread_mutex_lock")) << exempted.describe();
    EXPECT_TRUE (exempted.contains ("write")) << exempted.describe();

    // Lets the posted update reach the knob. Controller 1 at its highest value, 127, must put the
    // note length at 1500.
    pumpMessages (50);
    const auto* knob = dynamic_cast<juce::Slider*> (childWithBounds (layoutCases[0].noteLength));
    ASSERT_NE (knob, nullptr);
    EXPECT_NEAR (knob->getValue(), 1500.0, 0.01);
}

TEST (EditorLifecycle, OpensAndClosesTwiceUnpreparedAndWhileAnotherThreadProcesses)
{
    PitchStrumProcessor processor;

    // Reporting the deletion is what makes the second pass build a new editor, since
    // createEditorIfNeeded returns the active one while there is one. The processor must be left
    // with no active editor afterwards.
    const auto openAndClose = [&processor] {
        for (int i = 0; i < 2; ++i)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            EXPECT_EQ (processor.getActiveEditor(), editor.get());
            pumpMessages (20);
            processor.editorBeingDeleted (editor.get());
        }

        EXPECT_EQ (processor.getActiveEditor(), nullptr);
    };

    // The first round runs before prepareToPlay, as when a host opens the window before it starts
    // audio. The second runs while another thread processes blocks.
    openAndClose();

    processor.prepareToPlay (48000.0, 256);
    const TrafficAudioThread audioThread (processor);
    openAndClose();
}

TEST (EditorWithoutBackground, KeepsTheDesignGeometryAndPaintsBlack)
{
    PitchStrumProcessor processor;
    // An invalid image takes the place of the artwork. The layout must not depend on the picture's
    // size, so the opening geometry is the same as with it.
    PitchStrumProcessorEditor editor (processor, juce::Image {});

    EXPECT_EQ (editor.getWidth(), 672);
    EXPECT_EQ (editor.getHeight(), 384);
    EXPECT_EQ (editor.getPlateBounds(), (R { 128, 272, 418, 51 }));

    const auto snapshot = editor.createComponentSnapshot (editor.getLocalBounds(), false);
    // A point near the bottom left corner, outside the plate and the other controls, where only
    // the background is painted.
    EXPECT_EQ (snapshot.getPixelAt (5, 380), juce::Colours::black);

    // The editor is a local that is destroyed before the processor, which has to hear of it first.
    processor.editorBeingDeleted (&editor);
}

//==============================================================================
namespace
{
/** Mean absolute difference of red, green and blue over an area, on the scale 0 to 255. */
double meanDifference (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    // Limits the area to what both images hold, as rounding can make them differ by a pixel.
    area = area.getIntersection (a.getBounds()).getIntersection (b.getBounds());

    // Nothing to compare counts as the largest possible difference, so a misplaced area fails the
    // test and the division below cannot be by zero.
    if (area.isEmpty())
        return 255.0;

    const juce::Image::BitmapData pixelsA (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData pixelsB (b, juce::Image::BitmapData::readOnly);
    double sum = 0.0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto ca = pixelsA.getPixelColour (x, y);
            const auto cb = pixelsB.getPixelColour (x, y);
            sum += std::abs (ca.getRed() - cb.getRed()) + std::abs (ca.getGreen() - cb.getGreen())
                 + std::abs (ca.getBlue() - cb.getBlue());
        }
    }

    // Averages over three channels per pixel and leaves alpha out. If red alone were off by 3 in
    // each pixel, the result would be 1.
    return sum / (3.0 * (double) area.getWidth() * (double) area.getHeight());
}

/** Where the scale comes from: the display (the context's transform) or the host (the
    editor's own transform, set through the framework's scale-factor notification). */
enum class ScaleFrom
{
    display,
    host
};

struct ScaleCase
{
    float scale;
    ScaleFrom source;
};

/** The window in physical pixels, as the screen shows it at the given scale. */
juce::Image renderedAtScale (PitchStrumProcessorEditor& editor, ScaleCase c)
{
    // A display's scale reaches the editor as the transform of the graphics context it paints
    // into; the editor's own transform stays as it is.
    if (c.source == ScaleFrom::display)
        return editor.createComponentSnapshot (editor.getLocalBounds(), true, c.scale);

    // Here the editor carries the scale itself and the snapshot is taken at 1. At 1.25 the parent
    // is 840 by 480 pixels for an editor of 672 by 384.
    juce::Component hostWindow;
    editor.setScaleFactor (c.scale);
    hostWindow.setSize (juce::roundToInt ((float) editor.getWidth() * c.scale),
                        juce::roundToInt ((float) editor.getHeight() * c.scale));
    hostWindow.addAndMakeVisible (editor);
    auto image = hostWindow.createComponentSnapshot (hostWindow.getLocalBounds(), true, 1.0f);
    // The parent is a local and the editor is used again, so it is taken out and set back to scale
    // 1 for the next case.
    hostWindow.removeChildComponent (&editor);
    editor.setScaleFactor (1.0f);
    return image;
}

/** The artwork and the logo, and the visible controls and resizer corner through their look and feel, drawn
    straight onto the screen's pixels with no copy in between. */
juce::Image drawnDirectly (const PitchStrumProcessorEditor& editor, float scale)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) editor.getWidth() * scale),
                       juce::roundToInt ((float) editor.getHeight() * scale), true);
    juce::Graphics g (image);
    // The drawing below is in logical coordinates and the context scales it, so the artwork is
    // resampled once and the vector shapes are drawn at the final resolution.
    g.addTransform (juce::AffineTransform::scale (scale));
    g.fillAll (juce::Colours::black);
    g.drawImage (juce::ImageCache::getFromMemory (BinaryData::Kestrix_Blank_Gui_v2_png, BinaryData::Kestrix_Blank_Gui_v2_pngSize),
                 editor.getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);

    if (const auto svg = juce::XmlDocument::parse (juce::String::fromUTF8 (BinaryData::marovane_logo_svg, BinaryData::marovane_logo_svgSize)))
        juce::Drawable::createFromSVG (*svg)->drawWithin (g, editor.getLogoBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);

    for (auto* child : editor.getChildren())
    {
        // Hidden children are left out, which lets a test compare the background alone by hiding
        // the controls in the editor.
        if (! child->isVisible())
            continue;

        // Restores origin and clip after each child; otherwise the offsets would add up and later
        // controls would be drawn in the wrong place.
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (child->getPosition());
        g.reduceClipRegion (child->getLocalBounds());
        auto& lookAndFeel = child->getLookAndFeel();

        // Each kind of control is drawn through the look and feel method for its type, with the
        // mouse neither over nor down. A child of another type adds nothing, so the background
        // shows through in its place.
        if (auto* knob = dynamic_cast<juce::Slider*> (child))
        {
            const auto rotary = knob->getRotaryParameters();
            lookAndFeel.drawRotarySlider (g, 0, 0, knob->getWidth(), knob->getHeight(),
                                          (float) knob->valueToProportionOfLength (knob->getValue()),
                                          rotary.startAngleRadians, rotary.endAngleRadians, *knob);
        }
        else if (auto* button = dynamic_cast<juce::TextButton*> (child))
        {
            // The toggle state selects the background colour, so a button that is on is compared
            // in its on colour.
            const auto on = button->getToggleState();
            lookAndFeel.drawButtonBackground (g, *button, button->findColour (on ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId),
                                              false, false);
            lookAndFeel.drawButtonText (g, *button, false, false);
        }
        else if (dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr)
        {
            lookAndFeel.drawCornerResizer (g, child->getWidth(), child->getHeight(), false, false);
        }
    }

    return image;
}

juce::String describe (ScaleCase c)
{
    return juce::String (c.scale) + (c.source == ScaleFrom::display ? " from the display" : " from the host");
}

// A copy of the picture made at the window's size in logical pixels and enlarged on the
// screen differs from the artwork by about 2 to 3 on average; drawn directly, by about 0.
constexpr double sharpLimit = 0.5;
}

struct BackgroundAtScale : EditorFixture, ::testing::WithParamInterface<ScaleCase>
{};

// With the controls hidden, only the background and the logo remain to be compared. A failure
// points to a copy that was made at the wrong size and then stretched.
TEST_P (BackgroundAtScale, MatchesTheArtworkDrawnDirectly)
{
    const auto c = GetParam();

    for (auto* child : editor->getChildren())
        child->setVisible (false);

    const auto difference = meanDifference (renderedAtScale (*editor, c), drawnDirectly (*editor, c.scale),
                                            (editor->getLocalBounds().toFloat() * c.scale).toNearestInt());

    // Puts the measured value in the test report even when the test passes, so a drift towards the
    // limit can be seen.
    RecordProperty ("meanDifference", juce::String (difference, 3).toStdString());
    EXPECT_LT (difference, sharpLimit) << describe (c);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (DisplayAndHostScales, BackgroundAtScale, ::testing::Values (
    ScaleCase { 1.0f, ScaleFrom::display }, ScaleCase { 1.25f, ScaleFrom::display },
    ScaleCase { 1.5f, ScaleFrom::display }, ScaleCase { 2.0f, ScaleFrom::display },
    ScaleCase { 1.25f, ScaleFrom::host }, ScaleCase { 1.5f, ScaleFrom::host }, ScaleCase { 2.0f, ScaleFrom::host }));
// clang-format on

TEST_F (EditorFixture, ControlsAndLogoMatchTheirArtworkDrawnDirectlyAtScaleTwo)
{
    processor.parameters.getParameter (ParameterSet::power.id)->setValueNotifyingHost (1.0f);
    // A value between the knob's end stops, so its drawn angle is part of the comparison.
    processor.parameters.getParameter (ParameterSet::noteLength.id)->setValueNotifyingHost (0.37f);

    for (const auto source : { ScaleFrom::display, ScaleFrom::host })
    {
        const ScaleCase c { 2.0f, source };
        const auto rendered = renderedAtScale (*editor, c);
        const auto direct = drawnDirectly (*editor, c.scale);
        // Turns an area in logical pixels into image pixels: at scale 2 the logo at (296, 50, 90,
        // 45) becomes (592, 100, 180, 90).
        const auto onScreen = [&c] (juce::Rectangle<int> area) { return (area.toFloat() * c.scale).toNearestInt(); };

        EXPECT_LT (meanDifference (rendered, direct, onScreen (editor->getLogoBounds())), sharpLimit) << "logo, " << describe (c);

        // Each control is judged over its own area, because a small blurred one would hardly move
        // the average of the whole window.
        for (auto* child : editor->getChildren())
            EXPECT_LT (meanDifference (rendered, direct, onScreen (child->getBounds())), sharpLimit)
                << child->getTitle() << ", " << describe (c);
    }
}

TEST_F (EditorFixture, AbsurdScalesPaintWithoutACopyOfTheirSize)
{
    // A host's scale of 500 would ask for a picture some 336000 pixels wide; at 1/100 the whole
    // window covers a few pixels.
    for (const auto scale : { 500.0f, 0.01f })
    {
        juce::Image canvas (juce::Image::ARGB, 64, 64, true);
        juce::Graphics g (canvas);
        g.addTransform (juce::AffineTransform::scale (scale));
        // Paints straight into the small canvas. A snapshot at this scale would itself need an
        // image of the size that the editor is meant to avoid.
        editor->paintEntireComponent (g, false);

        // The canvas starts transparent, so an opaque pixel proves that something was painted. At
        // 0.01 the window covers about 6.7 by 3.8 pixels, which still includes this one.
        EXPECT_TRUE (canvas.getPixelAt (1, 1).isOpaque()) << scale;
    }
}

TEST_F (EditorFixture, HostScalesThatAreNoScaleKeepTheHostsWindowFiniteAndBounded)
{
    // The framework's wrappers size the host's window to hold the editor through its transform.
    juce::Component hostWindow;
    hostWindow.addAndMakeVisible (*editor);
    const auto size = editor->getLocalBounds().toFloat();
    const auto nan = std::numeric_limits<float>::quiet_NaN(), infinity = std::numeric_limits<float>::infinity();

    for (const auto scale : { 0.0f, -1.0f, -0.0f, nan, infinity, -infinity, 1.0e30f, 1.0e-30f })
    {
        // Starts each round from the same valid scale, so a bad value is not judged by what the
        // one before it left behind.
        editor->setScaleFactor (1.5f);
        editor->setScaleFactor (scale);
        const auto onHost = hostWindow.getLocalArea (editor.get(), size);

        // For an editor 672 wide the host's area must be 168 to 5376 pixels wide. Comparisons with
        // a NaN are false, so a size that is not a number fails as well.
        EXPECT_TRUE (onHost.getPosition().isOrigin() && onHost.getWidth() >= size.getWidth() / 4 && onHost.getWidth() <= size.getWidth() * 8
                     && onHost.getHeight() >= size.getHeight() / 4 && onHost.getHeight() <= size.getHeight() * 8)
            << scale << ": " << onHost.toString();
    }

    hostWindow.removeChildComponent (editor.get());
}

/** An editor whose background copies are counted, painted as a screen of a given scale paints it. */
struct BackgroundCopies : EditorFixture
{
    BackgroundCopies()
    {
        // Takes the place of the editor's rescaling step. Images share their pixels by reference
        // count, so a count of 1 means that only the list here holds an earlier copy; the editor
        // must have let go of it before asking for a new one.
        editor->rescaleBackground = [this] (const juce::Image& image, int width, int height) {
            for (const auto& earlier : copies)
                EXPECT_EQ (earlier.getReferenceCount(), 1) << "the editor still holds an earlier copy";

            copies.push_back (image.rescaled (width, height, juce::Graphics::mediumResamplingQuality));
            return copies.back();
        };
    }

    juce::Image paintAt (float scale) const { return editor->createComponentSnapshot (editor->getLocalBounds(), true, scale); }

    // Waits for one copy more than there is now, so call it while a copy is still due. One already
    // made does not count.
    void settle()
    {
        const auto before = copies.size();
        pumpMessagesUntil ([&] { return copies.size() > before; });
    }

    std::vector<juce::Image> copies;
};

TEST_F (BackgroundCopies, ALiveResizeRescalesOnceTheSizeHasSettled)
{
    for (const auto scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        // Drops the copies from the previous scale, so the counts below start from zero.
        copies.clear();

        // A drag of the resizer corner: each step a new size and a paint of the whole window.
        for (int width = 700; width <= 1340; width += 40)
        {
            // Widths from 700 to 1340 in steps of 40 give 17 sizes. No messages are pumped in
            // between, so a copy made here would have to come from the paint itself.
            editor->setSize (width, 1);
            paintAt (scale);
        }

        EXPECT_EQ (copies.size(), 0u) << "rescaled during the drag";

        const auto duringTheDrag = paintAt (scale);
        settle();
        ASSERT_EQ (copies.size(), 1u);
        // The copy must have the size in physical pixels: the last width, 1340, gives a height of
        // 766, and at scale 2 a copy of 2680 by 1532.
        EXPECT_EQ (copies[0].getBounds(), (editor->getLocalBounds().toFloat() * scale).toNearestInt());

        // Painting again at the settled size must reuse the copy, and the change from the
        // provisional picture to it must not be visible.
        const auto settled = paintAt (scale);
        pumpMessages (50);
        EXPECT_EQ (copies.size(), 1u);
        EXPECT_LT (meanDifference (settled, duringTheDrag, settled.getBounds()), sharpLimit) << "the settled window looks different";
    }
}

TEST_F (BackgroundCopies, PaintsAlternatingBetweenTwoScalesKeepTheSettledCopy)
{
    // A host's snapshot at scale 1 between the paints of a display of scale 2.
    editor->setSize (1000, 1);
    paintAt (2.0f);
    settle();
    ASSERT_EQ (copies.size(), 1u);

    // No messages between the two paints: a loaded machine would otherwise let the settling
    // time pass between them. Waiting well past it afterwards shows no copy was still due.
    for (int i = 0; i < 8; ++i)
    {
        // The paint at scale 1 wants another size than the copy that is held. It must neither
        // discard that copy nor leave a new one due once scale 2 is painted again.
        paintAt (1.0f);
        paintAt (2.0f);
    }

    pumpMessages (500);
    EXPECT_EQ (copies.size(), 1u);
}

TEST_F (BackgroundCopies, RepaintsOfAControlAtTheNewSizeDoNotPutTheCopyOff)
{
    // The mod wheel turns the note length knob, which repaints its part of the window many times
    // a second, long after the resize has ended.
    editor->setSize (1000, 1);
    const auto children = editor->getChildren();
    // Found by its title, since its position at this width is not in the layout table.
    const auto knob = std::find_if (children.begin(), children.end(), [] (auto* c) { return c->getTitle() == "Note length"; });
    ASSERT_NE (knob, children.end());

    // Up to twenty rounds of 50 ms, ending as soon as a copy appears. If each repaint restarted
    // the settling time, the list would still be empty after the last one.
    for (int waited = 0; waited < 1000 && copies.empty(); waited += 50)
    {
        // Paints the knob's area only, as a repaint of that control does.
        editor->createComponentSnapshot ((*knob)->getBounds(), true, 1.0f);
        pumpMessages (50);
    }

    EXPECT_EQ (copies.size(), 1u) << "no copy while a control repaints at the settled size";
}

TEST (EditorTeardown, LookAndFeelIsDetachedBeforeAnyControlIsDestroyed)
{
    PitchStrumProcessor processor;
    auto editor = std::unique_ptr<juce::AudioProcessorEditor> (processor.createEditor());

    // Records whether a control still uses the custom look and feel when deletion begins. A
    // control that kept it after it was destroyed would hold a pointer to a dead object.
    struct Watcher final : juce::ComponentListener
    {
        std::vector<juce::Component*> controls;
        bool sawCustomLookAndFeel = false;
        int deletions = 0;

        void componentBeingDeleted (juce::Component& deleted) override
        {
            // At the first deletion the other controls still exist, so they can all be checked
            // then. Later calls look only at the one being deleted, because the list by then holds
            // pointers to controls that are gone.
            if (deletions++ == 0)
                for (auto* control : controls)
                    sawCustomLookAndFeel |= dynamic_cast<CustomLookAndFeel*> (&control->getLookAndFeel()) != nullptr;

            sawCustomLookAndFeel |= dynamic_cast<CustomLookAndFeel*> (&deleted.getLookAndFeel()) != nullptr;
        }
    } watcher;

    for (auto* child : editor->getChildren())
    {
        // Chooses the controls by the look and feel they use now, so children that do not use it
        // are not watched.
        if (dynamic_cast<CustomLookAndFeel*> (&child->getLookAndFeel()) != nullptr)
        {
            watcher.controls.push_back (child);
            child->addComponentListener (&watcher);
        }
    }

    // Guards against an empty watch, which would let the final check pass without having looked at
    // anything.
    ASSERT_EQ (watcher.controls.size(), 5u);

    processor.editorBeingDeleted (editor.get());
    editor.reset();

    EXPECT_EQ (watcher.deletions, 5);
    EXPECT_FALSE (watcher.sawCustomLookAndFeel);
}

//==============================================================================
TEST (HelpPanel, ChildrenFillTheFixedSize)
{
    PitchStrumProcessorEditor::HelpComponent panel;
    const auto& children = panel.getChildren();

    ASSERT_EQ (children.size(), 3);
    // The expected boxes leave a margin of 15 on each side: 450 - 30 = 420 in width, and the
    // button ends at 510 + 25 = 535, which is 15 above the bottom. There are gaps of 5 below the
    // link and 10 below the text.
    EXPECT_EQ (panel.getBounds(), (R { 0, 0, 450, 550 }));
    EXPECT_EQ (children[0]->getBounds(), (R { 15, 15, 420, 24 }));
    EXPECT_EQ (children[1]->getBounds(), (R { 15, 44, 420, 456 }));
    EXPECT_EQ (children[2]->getBounds(), (R { 15, 510, 420, 25 }));

    // Smaller than the two margins together: 20 - 30 would be -10, so the sizes have to stop at
    // zero.
    panel.setSize (20, 20);
    for (auto* child : children)
    {
        EXPECT_GE (child->getWidth(), 0);
        EXPECT_GE (child->getHeight(), 0);
        EXPECT_EQ (child->getHeight(), 0);
    }
}

TEST (HelpPanel, LinkAndTextAreTheMakersAndTheInstructions)
{
    PitchStrumProcessorEditor::HelpComponent panel;
    auto* link = dynamic_cast<juce::HyperlinkButton*> (panel.getChildren()[0]);
    auto* label = dynamic_cast<juce::Label*> (panel.getChildren()[1]);
    ASSERT_NE (link, nullptr);
    ASSERT_NE (label, nullptr);

    const juce::URL site (JucePlugin_ManufacturerWebsite);
    // Both sides go through juce::URL, so the comparison is between addresses in the same form,
    // without their parameters.
    EXPECT_EQ (link->getURL().toString (false), site.toString (false));
    EXPECT_TRUE (site.toString (false).startsWith ("https://"));
    EXPECT_EQ (link->getButtonText(), "Check out our products at " + site.getDomain());

    const auto text = PitchStrumProcessorEditor::HelpComponent::getHelpText();
    const auto lines = juce::StringArray::fromLines (text);
    EXPECT_EQ (label->getText(), text);
    EXPECT_EQ (lines.size(), 20);
    EXPECT_EQ (lines[0], "--- How It Works ---");
    EXPECT_EQ (lines[19], "3. Set the track's automation mode to 'Write' or 'Latch' to record your movements.");
    // A trailing line break would leave empty space below the text, and carriage returns would
    // come from the source file's line endings.
    EXPECT_FALSE (text.endsWithChar ('\n'));
    EXPECT_FALSE (text.containsChar ('\r'));
}

namespace
{
// Relies on the panel's order of children: link, text, button.
juce::Button& gotItButton (juce::Component& panel)
{
    return *dynamic_cast<juce::Button*> (panel.getChildren()[2]);
}

// Goes through the Component base because Button keeps its mouse handlers protected. Both events
// are at the centre, so the release falls on the button.
void click (juce::Button& button)
{
    auto& component = static_cast<juce::Component&> (button);
    const auto centre = button.getLocalBounds().getCentre();
    component.mouseDown (mouseAt (button, centre.x, centre.y));
    component.mouseUp (mouseAt (button, centre.x, centre.y));
}
}

TEST (HelpPanel, GotItClosesTheCallOutBoxAfterTheClickHandlerReturns)
{
    auto panel = std::make_unique<PitchStrumProcessorEditor::HelpComponent>();
    // Ownership moves to the call-out box below. The safe pointer turns null when the panel is
    // deleted, so the test can follow its life without owning it.
    juce::Component::SafePointer<juce::Component> watched (panel.get());
    auto& button = gotItButton (*panel);

    juce::CallOutBox::launchAsynchronously (std::move (panel), { 100, 100, 30, 30 }, nullptr);
    // The box is launched asynchronously, and the panel has a parent only once the box exists.
    pumpMessagesUntil ([&watched] { return watched != nullptr && watched->getParentComponent() != nullptr; });
    ASSERT_NE (watched.getComponent(), nullptr);

    button.setState (juce::Button::buttonDown);
    click (button);
    // The handler runs inside a method of the button, which belongs to the panel. The box may
    // therefore be dismissed there but not deleted until the call has returned.
    EXPECT_NE (watched.getComponent(), nullptr) << "deleted inside its own click handler";

    pumpMessagesUntil ([&watched] { return watched == nullptr; });
    EXPECT_EQ (watched.getComponent(), nullptr);
}

TEST (HelpPanel, GotItDoesNothingInAnyOtherParent)
{
    juce::Component parent;
    auto panel = std::make_unique<PitchStrumProcessorEditor::HelpComponent>();
    parent.addAndMakeVisible (*panel);

    click (gotItButton (*panel));
    // Allows time for a dismissal that was wrongly posted to take effect before the parent is
    // checked.
    pumpMessages (100);

    EXPECT_EQ (panel->getParentComponent(), &parent);
}

namespace
{
using HelpPanel = PitchStrumProcessorEditor::HelpComponent;

// Walks the whole tree below the component, itself included, and appends to the list, so one list
// can gather panels from several windows.
void collectHelpPanels (juce::Component& component, std::vector<HelpPanel*>& panels)
{
    if (auto* panel = dynamic_cast<HelpPanel*> (&component))
        panels.push_back (panel);

    for (auto* child : component.getChildren())
        collectHelpPanels (*child, panels);
}

/** Every help panel on the desktop, in a window of its own or inside another. */
std::vector<HelpPanel*> helpPanelsShown()
{
    // Searches from the desktop down because the panel may sit inside an editor's window, where a
    // list of top-level windows would not show it.
    std::vector<HelpPanel*> panels;
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        collectHelpPanels (*desktop.getComponent (i), panels);

    return panels;
}

/** An editor on the desktop as a host shows it, whose help panel is closed before it goes. */
struct ShownEditor : EditorFixture
{
    ShownEditor()
    {
        // The help panel is placed on the screen and found through the desktop, so the editor
        // needs a window of its own.
        editor->addToDesktop (0);
        editor->setVisible (true);
    }

    ~ShownEditor() override
    {
        // Runs before the base destructor deletes the editor, so no open panel is left to the next
        // test, where openHelp() would count it.
        closeHelp();

        if (editor != nullptr)
            editor->removeFromDesktop();
    }

    HelpPanel* openHelp()
    {
        // Calls the handler directly, and the panel must be there when it returns. Null comes back
        // unless exactly one panel is shown, so one left open earlier also counts as a failure.
        helpButton().onClick();
        const auto panels = helpPanelsShown();
        return panels.size() == 1 ? panels[0] : nullptr;
    }

    void closeHelp()
    {
        for (auto* panel : helpPanelsShown())
            if (auto* box = panel->findParentComponentOfClass<juce::CallOutBox>())
                box->dismiss();

        // Dismissing a box does not remove it at once, so messages run until no panel is left.
        pumpMessagesUntil ([] { return helpPanelsShown().empty(); });
    }
};
}

TEST_F (ShownEditor, HelpButtonOpensOnePanelPointingAtIt)
{
    auto* panel = openHelp();
    ASSERT_NE (panel, nullptr);
    auto* box = panel->findParentComponentOfClass<juce::CallOutBox>();
    ASSERT_NE (box, nullptr);
    EXPECT_TRUE (box->isCurrentlyModal());

    // Called past the modal block that would stop a real click, the handler must still not add a
    // second panel.
    helpButton().onClick();
    EXPECT_EQ (helpPanelsShown().size(), 1u);

    const auto button = helpButton().getScreenBounds();
    const auto boxArea = box->getScreenBounds();
    // The box may touch the button's edge but must leave its centre free, and the next check keeps
    // it within 40 pixels of the button.
    EXPECT_FALSE (boxArea.contains (button.getCentre())) << "the box covers the button";
    EXPECT_TRUE (boxArea.expanded (40).intersects (button)) << "the box is not beside the button";
}

TEST_F (ShownEditor, HelpPanelFitsInsideItsEditorAtEverySize)
{
    for (const auto width : { 448, 672, 1344, 2688 })
    {
        editor->setSize (width, 1);
        auto* panel = openHelp();
        ASSERT_NE (panel, nullptr) << width;
        auto* box = panel->findParentComponentOfClass<juce::CallOutBox>();
        EXPECT_TRUE (editor->getScreenBounds().contains (box->getScreenBounds())) << width;

        // Resized while open, it follows.
        editor->setSize (448, 1);
        EXPECT_TRUE (editor->getScreenBounds().contains (box->getScreenBounds())) << width << " made smallest";
        // Closed on each round, since openHelp() accepts just one panel.
        closeHelp();
    }
}

TEST_F (ShownEditor, HelpPanelInAWindowBelowItsLimitsKeepsAPositiveScale)
{
    // A host may set any size; the panel's own can never be scaled to nothing or turned over.
    for (const auto width : { 1, 2, 10 })
    {
        editor->setSize (width, 1);
        auto* panel = openHelp();
        ASSERT_NE (panel, nullptr) << width;
        // These two matrix entries are the horizontal and vertical scale. Zero would make the
        // panel vanish and a negative value would mirror it.
        EXPECT_GT (panel->getTransform().mat00, 0.0f) << width;
        EXPECT_GT (panel->getTransform().mat11, 0.0f) << width;
        closeHelp();
    }
}

TEST_F (ShownEditor, HelpPanelClosesWithItsEditor)
{
    juce::Component::SafePointer<juce::Component> panel (openHelp());
    ASSERT_NE (panel, nullptr);

    // The editor goes while its panel is open and modal. If the panel stayed behind as the modal
    // component, it would go on blocking input to other windows.
    processor.editorBeingDeleted (editor.get());
    editor = nullptr;
    pumpMessagesUntil ([&panel] { return panel == nullptr; });

    EXPECT_EQ (panel, nullptr);
    EXPECT_TRUE (helpPanelsShown().empty());
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
}

TEST_F (ShownEditor, ASecondEditorIsNotBlockedByTheFirstsHelpPanel)
{
    PitchStrumProcessor secondProcessor;
    std::unique_ptr<juce::AudioProcessorEditor> second (secondProcessor.createEditor());
    second->addToDesktop (0);
    second->setVisible (true);

    ASSERT_NE (openHelp(), nullptr);

    // Modality normally covers the whole application, so a second plug-in window in the same
    // process would freeze unless the panel limits the block to its own editor.
    for (auto* control : second->getChildren())
        EXPECT_FALSE (control->isCurrentlyBlockedByAnotherModalComponent()) << control->getTitle();

    EXPECT_TRUE (helpButton().isCurrentlyBlockedByAnotherModalComponent()) << "the panel leaves its own editor usable";

    secondProcessor.editorBeingDeleted (second.get());
}

TEST_F (ShownEditor, HelpPanelFollowsTheHostsScaleFactor)
{
    // The fixture gave the editor a window of its own; here it is placed inside a parent instead,
    // as a host that applies a scale does.
    editor->removeFromDesktop();
    juce::Component hostWindow;
    hostWindow.addToDesktop (0);
    hostWindow.setVisible (true);
    hostWindow.addAndMakeVisible (*editor);

    // Keyed by scale. The same literals are used for storing and reading, so looking up a float is
    // exact.
    std::map<float, juce::Rectangle<int>> panelOnScreen;

    for (const auto scale : { 1.0f, 2.0f })
    {
        editor->setScaleFactor (scale);
        hostWindow.setSize (juce::roundToInt ((float) editor->getWidth() * scale), juce::roundToInt ((float) editor->getHeight() * scale));

        auto* panel = openHelp();
        ASSERT_NE (panel, nullptr) << scale;
        panelOnScreen[scale] = panel->getScreenBounds();
        closeHelp();
    }

    // Taken out before the local parent is destroyed, since the fixture still owns the editor.
    hostWindow.removeChildComponent (editor.get());
    // At scale 2 the panel must cover twice the pixels in each direction; the allowance of 2 is
    // for rounding.
    EXPECT_NEAR (panelOnScreen[2.0f].getWidth(), 2 * panelOnScreen[1.0f].getWidth(), 2);
    EXPECT_NEAR (panelOnScreen[2.0f].getHeight(), 2 * panelOnScreen[1.0f].getHeight(), 2);
}

TEST_F (ShownEditor, EachOpenHelpPanelHoldsItsOwnEditor)
{
    PitchStrumProcessor secondProcessor;
    std::unique_ptr<juce::AudioProcessorEditor> second (secondProcessor.createEditor());
    second->addToDesktop (0);
    second->setVisible (true);

    // Opened in this editor and then in the other.
    helpButton().onClick();
    // Pressed through the second editor's own button, as helpButton() looks in the first one.
    dynamic_cast<juce::Button*> (second->findChildWithID ("midi_learn_button"))->onClick();
    pumpMessages (50);

    for (auto* shown : { static_cast<juce::Component*> (editor.get()), static_cast<juce::Component*> (second.get()) })
    {
        const auto panels = helpPanelsShown();
        // A panel counts as open when it lies inside this editor and is showing, so a panel that
        // belongs to the other editor does not count.
        const auto panelOpen = std::any_of (panels.begin(), panels.end(), [shown] (auto* p) { return shown->isParentOf (p) && p->isShowing(); });

        // A panel blocks its own editor while it is open, and only then.
        EXPECT_EQ (shown->findChildWithID ("midi_learn_button")->isCurrentlyBlockedByAnotherModalComponent(), panelOpen)
            << (shown == editor.get() ? "first" : "second") << " editor, its panel " << (panelOpen ? "open" : "closed");

        EXPECT_TRUE (panelOpen || shown != second.get()) << "the panel opened last is closed";
    }

    secondProcessor.editorBeingDeleted (second.get());
}
