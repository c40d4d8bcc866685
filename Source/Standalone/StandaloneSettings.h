#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

namespace kestrix
{
// The standalone application's settings and state files. Thread: the message thread, where the
// application and the framework's plug-in holder open, clean and save them; the audio and MIDI
// threads never touch them.

/** Where and how the standalone application keeps its settings. */
juce::PropertiesFile::Options standaloneSettingsOptions();

/**
    Opens the standalone application's settings file. The file is read here, at most
    maximumSettingsBytes of it and only from a plain file, by the strict XML reader; the framework
    never reads it (nor, so, any of its binary forms). Settings that the reader refuses, or that
    would outgrow the file once the largest state joins them, are left unread: the settings
    start empty and the next save replaces the file, as for a file that cannot be read at all.
*/
std::unique_ptr<juce::PropertiesFile> openStandaloneSettings (const juce::PropertiesFile::Options&);

/**
    The same, backed by the settings file for all users, read as strictly and within the same
    limits but never opened for writing: a key missing from the per-user settings is looked up
    there. A file the reader refuses gives no fallback and is left as it is.
*/
std::unique_ptr<juce::PropertiesFile> openStandaloneSettings (const juce::PropertiesFile::Options&, const juce::File& allUsersFile);

/** The framework's place for the settings file of all users beside these options' own. */
juce::File allUsersSettingsFile (juce::PropertiesFile::Options);

/**
    Removes or rewrites the stored values that would harm the application when the framework
    reads them: a value that the framework's parser takes for XML (the plug-in holder parses
    "audioSetup" at start, and saving parses every value) is kept only as the framework's own
    writer writes what the strict reader made of it; a plug-in state whose stated size is out of
    all proportion to its text or beyond the largest state goes, and so does a window position so
    far off that the framework's rectangle arithmetic overflows on it.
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
