#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "ArtworkImage.h"
#include "FileReplacement.h"
#include "OwedNoteOffs.h"
#include "QuitSignals.h"
#include "StandaloneSettings.h"
#include "StrictXml.h"

#include <BinaryData.h>
#include <WindowIcon.h>

#include <optional>

using namespace kestrix;

namespace
{

//==============================================================================
/** JUCE places its window before the resizable border grows it, which leaves the window
    off centre and lets it overhang the screen's edge; this places it again at its final
    size, by the same rules: back where it was last, kept on the screen, or centred.
*/
void placeAtFinalSize (juce::DocumentWindow& window, const juce::PropertySet& settings)
{
    if (const auto position = storedWindowPosition (window.getBounds(), settings, juce::Desktop::getInstance().getDisplays()))
        window.setTopLeftPosition (*position);
    else
        window.centreWithSize (window.getWidth(), window.getHeight());
}

//==============================================================================
/** Task bars and window switchers show this beside the window's name, at 16 to 64 pixels. It is
    decoded at the size it is drawn in, once, and goes to the desktop window alone, before the
    window is shown: the title bar is drawn without an icon, as before.
*/
void showDesktopIcon (juce::Component& window)
{
    auto* peer = window.getPeer();

    if (peer == nullptr)
        return;

    if (const auto icon = juce::ImageFileFormat::loadFrom (WindowIcon::kestrix64_png, WindowIcon::kestrix64_pngSize); icon.isValid())
        peer->setIcon (icon);
}

//==============================================================================
/** A message about the settings as a sentence of its own. */
juce::String asSentence (const juce::String& message)
{
    return message.substring (0, 1).toUpperCase() + message.substring (1);
}

//==============================================================================
/**
    One line over the top of the window that says what became of the settings, as the terminal
    line does for whoever started the application from one: a program started from the desktop
    has no terminal, and on Windows none at all. It takes no keyboard focus and no click but on
    its own close cross, so the window under it works as before; each message stays until it is
    closed, then the next one shows.
*/
class SettingsNotice final : public juce::Component
{
public:
    static constexpr int height = 24;

    SettingsNotice()
    {
        setAlwaysOnTop (true);
        setWantsKeyboardFocus (false);
        setInterceptsMouseClicks (false, true);
        text.setInterceptsMouseClicks (false, false);
        text.setMinimumHorizontalScale (0.5f);
        text.setColour (juce::Label::textColourId, juce::Colours::white);
        closeCross.setWantsKeyboardFocus (false);
        closeCross.setMouseClickGrabsKeyboardFocus (false);
        closeCross.onClick = [this] { showNext(); };
        addAndMakeVisible (text);
        addAndMakeVisible (closeCross);
        setVisible (false);
    }

    void add (const juce::String& message)
    {
        waiting.add (asSentence (message));

        if (! isVisible())
            showNext();
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xe8303030)); }

    void resized() override
    {
        auto area = getLocalBounds();
        closeCross.setBounds (area.removeFromRight (height));
        text.setBounds (area.withTrimmedLeft (4));
    }

private:
    struct CloseCross final : public juce::Button
    {
        CloseCross() : juce::Button ("Close") {}

        void paintButton (juce::Graphics& g, bool isOver, bool isDown) override
        {
            const auto cross = getLocalBounds().toFloat().reduced (7.0f);
            g.setColour (juce::Colours::white.withAlpha (isDown ? 1.0f : (isOver ? 0.9f : 0.6f)));
            g.drawLine ({ cross.getTopLeft(), cross.getBottomRight() }, 2.0f);
            g.drawLine ({ cross.getBottomLeft(), cross.getTopRight() }, 2.0f);
        }
    };

    void showNext()
    {
        setVisible (! waiting.isEmpty());

        if (! waiting.isEmpty())
            text.setText (waiting[0], juce::dontSendNotification);

        waiting.remove (0);
    }

    juce::Label text;
    CloseCross closeCross;
    juce::StringArray waiting;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsNotice)
};

//==============================================================================
/**
    The framework's window, whose "Load a saved state..." reads no more than the largest state
    the plug-in takes and tells the user when a file is larger; the framework's would read any
    file whole, however large, and the state would then be lost unsaid. "Save current state..."
    replaces the file only once the new one is whole on the disk, and says when it cannot; the
    framework's would put an empty file in its place on a full disk, unsaid.
*/
class KestrixWindow final : public juce::StandaloneFilterWindow
{
public:
    using StandaloneFilterWindow::StandaloneFilterWindow;

    /** Shows a message about the settings over the top of the editor until it is closed. */
    void showNotice (const juce::String& message)
    {
        // Beside the content on purpose: the window's own add, in a debug build, takes a pointer
        // and stops at an assertion against any child but the content.
        if (notice.getParentComponent() == nullptr)
            Component::addChildComponent (notice);

        notice.add (message);
        placeNotice();
    }

    void resized() override
    {
        StandaloneFilterWindow::resized();
        placeNotice();
    }

    /** The close button, and the system's close (Alt+F4, the window manager's), ask for the quit
        that the system asks for, which saves the settings while the window can still say how that went. */
    void closeButtonPressed() override
    {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    }

    /** Stores in the settings what the window and its plug-in holder store as they go. */
    void storeWhatItKeepsAtQuit()
    {
        pluginHolder->savePluginState();
        pluginHolder->saveAudioDeviceState();

        if (auto* stored = pluginHolder->settings.get())
        {
            stored->setValue ("windowX", getX());
            stored->setValue ("windowY", getY());
        }
    }

private:
    void placeNotice()
    {
        if (auto* content = getContentComponent())
            notice.setBounds (content->getBounds().withHeight (SettingsNotice::height));
    }

    SettingsNotice notice;

    enum MenuItem
    {
        audioSettings = 1,
        saveState,
        loadState,
        resetState
    };

    // The framework's options menu, item for item.
    void buttonClicked (juce::Button*) override
    {
        juce::PopupMenu menu;
        menu.addItem (audioSettings, TRANS ("Audio/MIDI Settings..."));
        menu.addSeparator();
        menu.addItem (saveState, TRANS ("Save current state..."));
        menu.addItem (loadState, TRANS ("Load a saved state..."));
        menu.addSeparator();
        menu.addItem (resetState, TRANS ("Reset to default state"));

        menu.showMenuAsync (juce::PopupMenu::Options(), juce::ModalCallbackFunction::forComponent (menuItemChosen, this));
    }

    static void menuItemChosen (int item, KestrixWindow* window)
    {
        if (window == nullptr || item == 0)
            return;

        // The framework replaces the processor without a last block: the notes it owes end first.
        if (item == resetState)
            stopPlayingAndEndOwedNotes (*window->pluginHolder);

        if (item == loadState)
            window->askUserToLoadState();
        else if (item == saveState)
            window->askUserToSaveState();
        else
            window->handleMenuResult (item);
    }

    void askUserToSaveState()
    {
        auto& holder = *pluginHolder;
        holder.stateFileChooser = std::make_unique<juce::FileChooser> (TRANS ("Save current state"), holder.getLastFile(),
                                                                       juce::StandalonePluginHolder::getFilePatterns ({}));

        holder.stateFileChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                                  | juce::FileBrowserComponent::warnAboutOverwriting,
                                              [&holder] (const juce::FileChooser& chooser) {
                                                  if (chooser.getResult() == juce::File())
                                                      return;

                                                  holder.setLastFile (chooser);
                                                  juce::MemoryBlock blob;
                                                  holder.processor->getStateInformation (blob);

                                                  if (replaceFileContents (chooser.getResult(), blob.getData(), blob.getSize()).failed())
                                                      juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, TRANS ("Error whilst saving"),
                                                                                              TRANS ("Couldn't write to the specified file!"));
                                              });
    }

    void askUserToLoadState()
    {
        auto& holder = *pluginHolder;
        holder.stateFileChooser = std::make_unique<juce::FileChooser> (TRANS ("Load a saved state"), holder.getLastFile(),
                                                                       juce::StandalonePluginHolder::getFilePatterns ({}));

        holder.stateFileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                              [&holder] (const juce::FileChooser& chooser) {
                                                  if (chooser.getResult() == juce::File())
                                                      return;

                                                  holder.setLastFile (chooser);
                                                  juce::MemoryBlock blob;

                                                  switch (readStateFile (chooser.getResult(), blob))
                                                  {
                                                      case StateFileRead::read:
                                                          holder.processor->setStateInformation (blob.getData(), (int) blob.getSize());
                                                          break;

                                                      case StateFileRead::tooLarge:
                                                          juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, TRANS ("Error whilst loading"),
                                                                                                  TRANS ("This file is larger than any state Kestrix keeps (at most NUMBER KB).")
                                                                                                      .replace ("NUMBER", juce::String (maximumStateBytes / 1024)));
                                                          break;

                                                      case StateFileRead::unreadable:
                                                          juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, TRANS ("Error whilst loading"),
                                                                                                  TRANS ("Couldn't read from the specified file!"));
                                                          break;
                                                  }
                                              });
    }
};

//==============================================================================
/**
    The box that says, as the application quits, what became of its settings: the notice in the
    window would go with the window. Closing it ends the application, and so does any other quit,
    or a minute with nobody there to close it.
*/
class QuitNotice final : public juce::AlertWindow, private juce::Timer
{
public:
    QuitNotice (bool settingsSaved, const juce::StringArray& messages, juce::Component& window)
        : AlertWindow (settingsSaved ? TRANS ("Kestrix saved its settings") : TRANS ("Kestrix could not save its settings"),
                       asParagraphs (messages), settingsSaved ? juce::MessageBoxIconType::InfoIcon : juce::MessageBoxIconType::WarningIcon,
                       &window)
    {
        addButton (TRANS ("OK"), 0, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));
        enterModalState (true, juce::ModalCallbackFunction::create ([] (int) { juce::JUCEApplicationBase::quit(); }));
        startTimer (closesByItselfAfterMilliseconds);
    }

private:
    static constexpr int closesByItselfAfterMilliseconds = 60 * 1000;

    static juce::String asParagraphs (const juce::StringArray& messages)
    {
        juce::StringArray sentences;

        for (const auto& message : messages)
            sentences.add (asSentence (message));

        return sentences.joinIntoString ("\n\n");
    }

    void timerCallback() override
    {
        stopTimer();
        exitModalState (0);
    }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuitNotice)
};

//==============================================================================
/**
    The framework's standalone application, plus what JUCE 7 leaves out: without a
    display it runs the plug-in holder alone (JUCE 7 crashes placing a window there),
    a quit by signal stores the plug-in state like any other quit, stored settings
    that the framework would fail on never reach it, and no note is left sounding at quit.
    A quit from the window saves the settings before the window goes, and a box says what
    became of them when that save has something to say, which the terminal alone would not
    show a user started from the desktop.
*/
class KestrixStandaloneApp final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    //==============================================================================
    void initialise (const juce::String&) override
    {
#if JUCE_LINUX || JUCE_BSD
        // Nobody may be there to close a box: what a quit by signal has to say goes to the terminal only.
        quitSignals = std::make_unique<QuitSignals> ([this] {
            quitBySignal = true;
            systemRequestedQuit();
        });
#endif

        settings = openStandaloneSettings (standaloneSettingsFile (standaloneSettingsFolder()), allUsersSettingsFile(),
                                           [this] (const juce::String& message) { tell (message); });
        removeUnsafeSettings (*settings);

        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        {
            headlessHolder = std::make_unique<juce::StandalonePluginHolder> (settings.get(), false);
            return;
        }

        // The window's largest pictures decode on another core while the audio devices open and
        // the window is built; the editor takes them when it is. Without a window nobody would.
        ArtworkImage::decodeAhead ({ { BinaryData::knob_strip_vertical_png, BinaryData::knob_strip_vertical_pngSize },
                                     { BinaryData::Kestrix_Blank_Gui_v2_png, BinaryData::Kestrix_Blank_Gui_v2_pngSize } });

        const auto background = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
        mainWindow = std::make_unique<KestrixWindow> (getApplicationName(), background, settings.get(), false);
        showDesktopIcon (*mainWindow);
        placeAtFinalSize (*mainWindow, *settings);
        mainWindow->setVisible (true);

        for (const auto& message : std::exchange (noticesForTheWindow, {}))
            mainWindow->showNotice (message);
    }

    void shutdown() override
    {
        shutDown = true;
        quitNotice = nullptr;

        // The framework deletes the processor without a last block: the notes it owes end first.
        if (auto* holder = getPluginHolder())
            stopPlayingAndEndOwedNotes (*holder);

        headlessHolder = nullptr;
        mainWindow = nullptr;

        // Saved again only for what changed since the save at quit: a lock held elsewhere would
        // keep the quit waiting as long again, to say on the terminal what the box said.
        if (settings != nullptr && savedAtQuit != settings->getAllProperties())
            settings->saveIfNeeded();

        ArtworkImage::forgetDecodedAhead();
    }

    //==============================================================================
    void systemRequestedQuit() override
    {
        if (auto* holder = getPluginHolder())
            holder->savePluginState();

        // An open menu or dialog would swallow the quit; close them and ask again.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
            quitAgain.startTimer (100);
        else if (! showsWhatBecameOfTheSettings())
        {
            quit();
        }
    }

private:
    // The window's quit saves the settings while the window is there, and when that has something
    // to say, says it in a box that quits once it is closed. True while the box shows.
    bool showsWhatBecameOfTheSettings()
    {
        if (mainWindow == nullptr || quitBySignal || savedAtQuit.has_value())
            return false;

        mainWindow->storeWhatItKeepsAtQuit();
        juce::StringArray messages;
        const juce::ScopedValueSetter<juce::StringArray*> collected (messagesAtQuit, &messages);
        const auto saved = settings->saveIfNeeded();
        savedAtQuit = settings->getAllProperties();

        if (messages.isEmpty())
            return false;

        quitNotice = std::make_unique<QuitNotice> (saved, messages, *mainWindow);
        return true;
    }

    // On the terminal, and in the window while there is one: the settings are read before it is
    // made. What the save at quit says goes into its box instead.
    void tell (const juce::String& message)
    {
        tellTheTerminal (message);

        if (messagesAtQuit != nullptr)
            messagesAtQuit->add (message);
        else if (mainWindow != nullptr)
            mainWindow->showNotice (message);
        else if (! shutDown)
            noticesForTheWindow.add (message);
    }

    juce::StandalonePluginHolder* getPluginHolder() const
    {
        return mainWindow != nullptr ? mainWindow->pluginHolder.get() : headlessHolder.get();
    }

    std::unique_ptr<StandaloneSettings> settings;
    std::unique_ptr<KestrixWindow> mainWindow;
    juce::StringArray noticesForTheWindow;
    juce::StringArray* messagesAtQuit = nullptr;
    std::optional<juce::StringPairArray> savedAtQuit;
    std::unique_ptr<QuitNotice> quitNotice;

    // Owned here, so a quit that another way ends first leaves nothing behind.
    struct QuitAgain final : juce::Timer
    {
        void timerCallback() override
        {
            stopTimer();

            if (auto* app = JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        }
    } quitAgain;

    bool shutDown = false, quitBySignal = false;
    std::unique_ptr<juce::StandalonePluginHolder> headlessHolder;

#if JUCE_LINUX || JUCE_BSD
    std::unique_ptr<QuitSignals> quitSignals;
#endif
};

}  // namespace

START_JUCE_APPLICATION (KestrixStandaloneApp)
