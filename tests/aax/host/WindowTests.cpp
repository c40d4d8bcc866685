#include "InstanceFixture.h"

#include <X11/Xlib.h>

#include <cstdlib>

using namespace host;
namespace result = aaxstandin::result;

namespace
{
/** The host's frame around the plug-in's view: a plain X window. */
struct ViewFrame final : aaxstandin::ViewContainer
{
    void* getNativeWindow() const override { return reinterpret_cast<void*> (window); }

    aaxstandin::Result setViewSize (float width, float height) override
    {
        requestedSizes.emplace_back (width, height);
        return result::ok;
    }

    ::Window window = 0;
    std::vector<std::pair<float, float>> requestedSizes;
};

// A desktop's window manager has made these; a bare Xvfb has not, and JUCE's window setup uses them.
void internWindowManagerAtoms (Display* display)
{
    for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                              "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL",
                              "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_ALLOWED_ACTIONS",
                              "_MOTIF_WM_HINTS", "_NET_FRAME_EXTENTS", "_NET_WORKAREA" })
        XInternAtom (display, name, False);
}
}

/** Needs a display: run by the Xvfb test entry, skipped where there is none. */
struct KestrixWindow : KestrixInstance
{
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr || (display = XOpenDisplay (nullptr)) == nullptr)
            GTEST_SKIP() << "no display";

        internWindowManagerAtoms (display);
        frame.window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 800, 600, 0, 0, 0);
        XMapWindow (display, frame.window);
        XFlush (display);

        gui = kestrixScan().effect.createGUI();
        ASSERT_EQ (gui->initialize (&frame, &instance.parameters()), result::ok);
    }

    void TearDown() override
    {
        if (gui != nullptr)
        {
            gui->uninitialize();
            delete gui;
        }

        if (display != nullptr)
        {
            XDestroyWindow (display, frame.window);
            XCloseDisplay (display);
        }
    }

    float width = 0, height = 0;
    Display* display = nullptr;
    ViewFrame frame;
    aaxstandin::EffectGUIInterface* gui = nullptr;
};

TEST_F (KestrixWindow, RequestsWithoutContentAnswerNullObject)
{
    EXPECT_EQ (gui->getViewSize (width, height), result::nullObject);
    EXPECT_EQ (gui->attachToNativeWindow(), result::nullObject);
    EXPECT_EQ (gui->setControlHighlight ("KESTRIX", true, 0), result::nullObject);
}

TEST_F (KestrixWindow, AttachingWithoutTheHostsWindowIsRefused)
{
    ViewFrame noWindow;
    ASSERT_EQ (gui->initialize (&noWindow, &instance.parameters()), result::ok);
    ASSERT_EQ (gui->createViewContents(), result::ok);

    EXPECT_EQ (gui->attachToNativeWindow(), result::nullObject);
    EXPECT_EQ (gui->getViewSize (width, height), result::ok);
}

TEST_F (KestrixWindow, ViewTakesTheEditorSize)
{
    ASSERT_EQ (gui->createViewContents(), result::ok);
    ASSERT_EQ (gui->attachToNativeWindow(), result::ok);
    ASSERT_EQ (gui->getViewSize (width, height), result::ok);

    EXPECT_EQ (width, 672.0f);
    EXPECT_EQ (height, 384.0f);

    EXPECT_EQ (gui->setControlHighlight ("KESTRIX", true, 0), result::ok);
}

TEST_F (KestrixWindow, DetachingDeletesTheContent)
{
    for (int round = 0; round < 2; ++round)
    {
        ASSERT_EQ (gui->createViewContents(), result::ok);
        ASSERT_EQ (gui->attachToNativeWindow(), result::ok);
        ASSERT_EQ (gui->detachFromNativeWindow(), result::ok);
        EXPECT_EQ (gui->getViewSize (width, height), result::nullObject);
    }
}

TEST_F (KestrixWindow, ASecondWindowOfOneInstanceGetsNoEditorWhileTheFirstHasIt)
{
    ASSERT_EQ (gui->createViewContents(), result::ok);

    const std::unique_ptr<aaxstandin::EffectGUIInterface> second (kestrixScan().effect.createGUI());
    ASSERT_EQ (second->initialize (&frame, &instance.parameters()), result::ok);

    EXPECT_EQ (second->createViewContents(), result::nullObject);
    EXPECT_EQ (second->getViewSize (width, height), result::nullObject);
    EXPECT_EQ (gui->getViewSize (width, height), result::ok);

    ASSERT_EQ (gui->detachFromNativeWindow(), result::ok);
    EXPECT_EQ (second->createViewContents(), result::ok);
    EXPECT_EQ (gui->createViewContents(), result::nullObject);
    EXPECT_EQ (second->uninitialize(), result::ok);
}

TEST_F (KestrixWindow, AWindowThatOutlivesItsInstanceLetsGoOfTheEditor)
{
    auto doomed = std::make_unique<host::Instance> (kestrixInstanceCalls());
    const std::unique_ptr<aaxstandin::EffectGUIInterface> orphan (kestrixScan().effect.createGUI());
    ASSERT_EQ (orphan->initialize (&frame, &doomed->parameters()), result::ok);
    ASSERT_EQ (orphan->createViewContents(), result::ok);
    ASSERT_EQ (orphan->attachToNativeWindow(), result::ok);

    doomed.reset();

    EXPECT_EQ (orphan->getViewSize (width, height), result::nullObject);
    EXPECT_EQ (orphan->createViewContents(), result::nullObject);
    EXPECT_EQ (orphan->setControlHighlight ("KESTRIX", true, 0), result::nullObject);
    EXPECT_EQ (orphan->detachFromNativeWindow(), result::ok);
    EXPECT_EQ (orphan->uninitialize(), result::ok);
}

TEST_F (KestrixWindow, AWindowDeletedWithoutUninitializeIsForgottenByItsInstance)
{
    auto instanceToDelete = std::make_unique<host::Instance> (kestrixInstanceCalls());
    auto abandoned = std::unique_ptr<aaxstandin::EffectGUIInterface> (kestrixScan().effect.createGUI());
    ASSERT_EQ (abandoned->initialize (&frame, &instanceToDelete->parameters()), result::ok);
    ASSERT_EQ (abandoned->createViewContents(), result::ok);

    abandoned.reset();
    instanceToDelete.reset();

    EXPECT_EQ (kestrix().canUnloadNow(), 1);  // the fixture's own instance and window remain
}
