#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

/** Where and how the standalone application keeps its settings. */
juce::PropertiesFile::Options standaloneSettingsOptions();

/**
    Opens the standalone application's settings file as the framework opens it, except for a
    file that the framework cannot load safely (one its XML parser cannot take, see
    isSafeForXmlParser, or one holding text beside elements): that file is left unparsed, the
    settings start empty and the next save replaces the file, as for a file that cannot be
    read at all.
*/
std::unique_ptr<juce::PropertiesFile> openStandaloneSettings (const juce::PropertiesFile::Options&);

/**
    Removes the stored values that would harm the application when the framework reads them:
    any value its XML parser cannot take safely (the plug-in holder parses "audioSetup" at
    start, and saving parses every value), a plug-in state whose stated size is out of all
    proportion to its text, and a window position so far off that the framework's rectangle
    arithmetic overflows on it.
*/
void removeUnsafeSettings (juce::PropertySet&);

/**
    Where the window goes once it has its final size: back where it was stored, kept whole on
    the display it overlaps most, or nothing when no position is stored and it goes centred.
*/
std::optional<juce::Point<int>> storedWindowPosition (juce::Rectangle<int> windowBounds,
                                                      const juce::PropertySet& settings,
                                                      const juce::Displays& displays);
