/*
 * Opens the plug-in's editor inside a real native window, as a host does, and checks its size, its
 * answers and who owns it. The usual path is initialize, createViewContents, attachToNativeWindow,
 * detachFromNativeWindow and uninitialize. The fixture does the first and last of these, and the
 * tests vary the steps between. Several tests add a second window or instance of their own, to
 * check that an instance has one editor at a time and that window and instance may go away in
 * either order.
 */
#include "InstanceFixture.h"

#if defined(_WIN32)
 #include <windows.h>
#else
 #include <X11/Xlib.h>
#endif

#include <cstdlib>

using namespace host;
namespace result = aaxstandin::result;

namespace
{
#if defined(_WIN32)
using NativeWindow = HWND;
#else
using NativeWindow = ::Window;
#endif

/** The host's frame around the plug-in's view: a plain top-level window of the system's. */
struct ViewFrame final : aaxstandin::ViewContainer
{
    void* getNativeWindow() const override { return reinterpret_cast<void*> (window); }

    aaxstandin::Result setViewSize (float width, float height) override
    {
        // Accepts the request and records it without resizing the real window.
        requestedSizes.emplace_back (width, height);
        return result::ok;
    }

    // Zero until a NativeFrame opens it, so a frame that was never opened hands out a null native
    // window.
    NativeWindow window {};
    std::vector<std::pair<float, float>> requestedSizes;
};

#if defined(_WIN32)
/** A window of the system's own static class, as a host's frame; Windows always has a desktop. */
struct NativeFrame
{
    bool open (ViewFrame& frame)
    {
        frame.window = CreateWindowExA (0, "STATIC", "Kestrix host", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                        0, 0, 800, 600, nullptr, nullptr, GetModuleHandleA (nullptr), nullptr);
        return frame.window != nullptr;
    }

    void close (ViewFrame& frame)
    {
        if (frame.window != nullptr)
            DestroyWindow (frame.window);
    }
};
#else
/** A plain X window; a desktop's window manager has made the atoms JUCE's window setup uses, a bare Xvfb has not. */
struct NativeFrame
{
    bool open (ViewFrame& frame)
    {
        // The display stays null on both ways to fail here, and close relies on that.
        if (std::getenv ("DISPLAY") == nullptr || (display = XOpenDisplay (nullptr)) == nullptr)
            return false;

        for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                                  "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL",
                                  "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_ALLOWED_ACTIONS",
                                  "_MOTIF_WM_HINTS", "_NET_FRAME_EXTENTS", "_NET_WORKAREA" })
            XInternAtom (display, name, False);

        frame.window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 800, 600, 0, 0, 0);
        XMapWindow (display, frame.window);
        // Requests wait in this connection's buffer until they are flushed, and other connections
        // can't use the window before the server has received them.
        XFlush (display);
        return true;
    }

    void close (ViewFrame& frame)
    {
        if (display != nullptr)
        {
            // The window goes first, because destroying it needs the open connection.
            XDestroyWindow (display, frame.window);
            XCloseDisplay (display);
        }
    }

    Display* display = nullptr;
};
#endif
}

/** Needs a display: run by the Xvfb test entry, skipped where there is none. */
struct KestrixWindow : KestrixInstance
{
    void SetUp() override
    {
        // Skipping leaves SetUp at once with gui still null, but TearDown runs all the same.
        if (! native.open (frame))
            GTEST_SKIP() << "no display";

        gui = kestrixScan().effect.createGUI();
        ASSERT_EQ (gui->initialize (&frame, &instance.parameters()), result::ok);
    }

    void TearDown() override
    {
        // Null when the test was skipped or no GUI was made. Otherwise the view is let go and
        // deleted before the native window that holds it is closed.
        if (gui != nullptr)
        {
            gui->uninitialize();
            delete gui;
        }

        native.close (frame);
    }

    float width = 0, height = 0;
    ViewFrame frame;
    NativeFrame native;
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
    // A refused attach leaves the content in place, so its size can still be read.
    EXPECT_EQ (gui->getViewSize (width, height), result::ok);
}

TEST_F (KestrixWindow, ViewTakesTheEditorSize)
{
    ASSERT_EQ (gui->createViewContents(), result::ok);
    ASSERT_EQ (gui->attachToNativeWindow(), result::ok);
    ASSERT_EQ (gui->getViewSize (width, height), result::ok);

    // This is the editor's own size, not the 800 by 600 of the frame around it.
    EXPECT_EQ (width, 672.0f);
    EXPECT_EQ (height, 384.0f);

    EXPECT_EQ (gui->setControlHighlight ("KESTRIX", true, 0), result::ok);
}

TEST_F (KestrixWindow, DetachingDeletesTheContent)
{
    // The second round shows that content can be created and attached again after a detach deleted
    // it.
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

    // Creating the content is what claims the editor; the first window has it here without ever
    // being attached.
    EXPECT_EQ (second->createViewContents(), result::nullObject);
    EXPECT_EQ (second->getViewSize (width, height), result::nullObject);
    EXPECT_EQ (gui->getViewSize (width, height), result::ok);

    // Detaching gives the editor up, so the roles swap: the second window now gets it and the
    // first is refused.
    ASSERT_EQ (gui->detachFromNativeWindow(), result::ok);
    EXPECT_EQ (second->createViewContents(), result::ok);
    EXPECT_EQ (gui->createViewContents(), result::nullObject);
    EXPECT_EQ (second->uninitialize(), result::ok);
}

TEST_F (KestrixWindow, AWindowThatOutlivesItsInstanceLetsGoOfTheEditor)
{
    // A separate instance, so it can be destroyed in the middle of the test while the fixture's
    // own lives on.
    auto doomed = std::make_unique<host::Instance> (kestrixInstanceCalls());
    const std::unique_ptr<aaxstandin::EffectGUIInterface> orphan (kestrixScan().effect.createGUI());
    ASSERT_EQ (orphan->initialize (&frame, &doomed->parameters()), result::ok);
    ASSERT_EQ (orphan->createViewContents(), result::ok);
    ASSERT_EQ (orphan->attachToNativeWindow(), result::ok);

    // Destroyed while its editor is still attached. From here on the window has no content and
    // can't create any, but detaching and uninitializing must still succeed, so that a host can
    // finish its usual closing steps.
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

    // Deleted with its content still open and no detach or uninitialize. The instance is destroyed
    // next and must no longer reach for this window.
    abandoned.reset();
    instanceToDelete.reset();

    EXPECT_EQ (kestrix().canUnloadNow(), 1);  // the fixture's own instance and window remain
}
