#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace kestrix
{
// The standalone application's settings and state files. Thread: the message thread, where the
// application and the framework's plug-in holder open, clean and save them; the audio and MIDI
// threads never touch them.

/**
    The folder of the application's settings. On Linux: $XDG_CONFIG_HOME when it is an absolute
    path no longer than the system takes, else .config in $HOME when that is one, else in the home folder the user database
    gives; none when there is no such home (the settings then stay in memory). Elsewhere, the
    framework's place for application settings.
*/
juce::File standaloneSettingsFolder();

/** The settings file in that folder. */
juce::File standaloneSettingsFile (const juce::File& folder);

/** The framework's settings file for all users, or none where it is the user's own (Linux). */
juce::File allUsersSettingsFile();

/** Where messages about the settings go: a line each on the terminal. */
void tellTheTerminal (const juce::String& message);

/**
    The application's settings, read once from the file and written back only by save(); the
    framework neither reads nor writes the file.

    The file is read at most maximumSettingsBytes of it and only from a plain file, by the
    strict XML reader. Settings it refuses, or that would outgrow the file once the largest state
    joins them, are not read: the session starts with its defaults, and the first save keeps
    that file aside, renamed, before it writes its own. A path that is no plain file is left as
    it is, and so are the session's settings: in memory. Where the file is missing and a save
    that never ended left the old file or a whole new one beside it, the newest such leftover
    that reads whole takes the file's place, which is said; one that does not is left alone.
*/
class StandaloneSettings final : public juce::PropertySet
{
public:
    using Messages = std::function<void (const juce::String&)>;

    /** The settings of that file (none: in memory only), backed by the all-users file's, which
        are read as strictly and never written. That file is read only when the system's
        administrators own it and nobody else may change it, and gives no value that names a
        path: any user may have made it. */
    StandaloneSettings (const juce::File& file, const juce::File& allUsersFile, Messages tell);

    /**
        Writes the settings, through replaceFileContents. The file is read again under the
        user's settings lock first, so values that another instance saved since this one read
        them are kept, unless this one changed them too; a file that cannot be read then is kept
        aside, and the new one holds every value this session knows. False when the settings
        cannot be kept, which is said once per start, naming the folder.
    */
    bool save();

    /** Saves when anything changed since the last read or save. */
    bool saveIfNeeded();

    const juce::File& getFile() const noexcept { return file; }

private:
    using Values = std::map<juce::String, juce::String>;

    void propertyChanged() override { changed = true; }
    bool cannotKeep (const juce::String& why);
    bool keepAside (const juce::File& unreadable);
    std::optional<Values> valuesOfALeftover (const juce::File& resolved);
    std::optional<Values> valuesOfALeftoverAtStart();
    std::optional<Values> valuesOnDisk (const juce::File& resolved);
    Values withChangesSinceRead (Values onDisk);

    const juce::File file;
    const Messages tell;
    Values asRead;
    juce::PropertySet allUsers;
    bool changed = false, kept = true, saidCannotKeep = false, saidLeftoverRead = false;
};

/** The application's settings in that file: none keeps them in memory. */
std::unique_ptr<StandaloneSettings> openStandaloneSettings (const juce::File& file, const juce::File& allUsersFile = {},
                                                            StandaloneSettings::Messages tell = tellTheTerminal);

/**
    Removes or rewrites the stored values that would harm the application when the framework
    reads them: a value that the framework's parser takes for XML (the plug-in holder parses
    "audioSetup" at start) is kept only as the framework's own writer writes what the strict
    reader made of it; a plug-in state whose stated size is out of all proportion to its text or
    beyond the largest state goes, and so do an audio setup with a channel mask longer than any
    device's channels, a last state file longer than any path, and a window position so far off
    that the framework's rectangle arithmetic overflows on it.
*/
void removeUnsafeSettings (juce::PropertySet&);

/** What came of reading a state file. */
enum class StateFileRead
{
    read,
    tooLarge,
    unreadable
};

/**
    Reads a state file as "Load a saved state..." does, from a plain file only and no further
    than the largest state blob a processor takes: a longer file is not read at all.
*/
StateFileRead readStateFile (const juce::File& file, juce::MemoryBlock& blob);

/**
    Where the window goes once it has its final size: back where it was stored, kept whole on
    the display it overlaps most, or nothing when no position is stored and it goes centred.
*/
std::optional<juce::Point<int>> storedWindowPosition (juce::Rectangle<int> windowBounds,
                                                      const juce::PropertySet& settings,
                                                      const juce::Displays& displays);
}
