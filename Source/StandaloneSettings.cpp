#include "StandaloneSettings.h"
#include "XmlLimits.h"

#include <cstdio>

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
 #include <sys/stat.h>
#endif

namespace
{
    constexpr auto filterStateKey = "filterState";
    constexpr auto windowXKey = "windowX";
    constexpr auto windowYKey = "windowY";

    // What the framework's window takes for "no position stored".
    constexpr int notStored = -100;

    // Further out than any desktop reaches; past it the framework's rectangle arithmetic
    // overflows as it looks for the display under the window.
    constexpr int furthestWindowPosition = 1 << 20;

    bool isSafeForParser (const void* text, size_t numBytes)
    {
        return numBytes <= maximumSettingsBytes
            && isSafeForXmlParser (text, numBytes)
            && isCheapToParse (text, numBytes, maximumSettingsEntities);
    }

    bool isSafeForParser (const juce::String& text)
    {
        return isSafeForParser (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    // The holder sizes its buffer from the number before the dot; one out of all proportion to
    // the text after it makes the framework ask for more memory than there is.
    bool isPlausibleMemoryBlockText (const juce::String& text)
    {
        const auto dot = text.indexOfChar ('.');

        if (dot < 0)
            return true;

        const auto declaredSize = text.substring (0, dot).getLargeIntValue();
        const auto numCharacters = (juce::int64) (text.length() - dot - 1);
        return declaredSize >= 0 && declaredSize <= (numCharacters * 6 + 7) / 8;
    }

    bool holdsTextBesideElements (const juce::XmlElement& element)
    {
        auto hasText = false, hasElements = false;

        for (const auto* child : element.getChildIterator())
        {
            if (child->isTextElement())
            {
                hasText = true;
            }
            else
            {
                hasElements = true;

                if (holdsTextBesideElements (*child))
                    return true;
            }
        }

        return hasText && hasElements;
    }

    // While the framework opens the settings, a file that it cannot load waits under this name.
    juce::File setAsideFileFor (const juce::File& settingsFile)
    {
        return settingsFile.getSiblingFile (settingsFile.getFileName() + ".unread");
    }

    // A run that died while its file was set aside left it there; it goes back before anything else.
    void putBackSetAsideFile (const juce::File& settingsFile)
    {
        const auto setAside = setAsideFileFor (settingsFile);

        if (setAside.existsAsFile() && ! settingsFile.exists())
            std::rename (setAside.getFullPathName().toRawUTF8(), settingsFile.getFullPathName().toRawUTF8());
    }

    // Anything but a plain file (a FIFO would block, /dev/zero never ends) is never opened, and
    // no more than the largest settings file the application reads is read.
    bool loadBounded (const juce::File& file, juce::MemoryBlock& contents)
    {
       #if JUCE_LINUX || JUCE_BSD || JUCE_MAC
        struct stat status {};

        if (::stat (file.getFullPathName().toRawUTF8(), &status) != 0 || ! S_ISREG (status.st_mode))
            return false;
       #endif

        juce::FileInputStream in (file);
        return in.openedOk() && in.readIntoMemoryBlock (contents, (ssize_t) maximumSettingsBytes + 1) <= maximumSettingsBytes;
    }

    // Loading turns each stored XML value back into one line of text, and the framework's
    // one-line writer crashes on an element that holds text before an element with children.
    // Settings never hold text beside elements, so a file that does is not read at all.
    bool canFrameworkLoad (const juce::MemoryBlock& contents)
    {
        if (! isSafeForParser (contents.getData(), contents.getSize()))
            return false;

        const auto document = juce::parseXML (contents.toString());
        return document == nullptr || ! holdsTextBesideElements (*document);
    }
}

juce::PropertiesFile::Options standaloneSettingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName     = JucePlugin_Name;
    options.filenameSuffix      = ".settings";
    options.osxLibrarySubFolder = "Application Support";
   #if JUCE_LINUX || JUCE_BSD
    options.folderName          = "~/.config";
   #endif
    return options;
}

std::unique_ptr<juce::PropertiesFile> openStandaloneSettings (const juce::PropertiesFile::Options& options)
{
    const auto file = options.getDefaultFile();
    putBackSetAsideFile (file);

    juce::MemoryBlock contents;

    if (! file.existsAsFile() || (loadBounded (file, contents) && canFrameworkLoad (contents)))
        return std::make_unique<juce::PropertiesFile> (options);

    // The framework parses the file as it opens it, so it is opened while the file is out of
    // the way, under a name that the next start looks for. Both renames are atomic: the file
    // is always whole under one of its two names.
    const auto setAside = setAsideFileFor (file);

    if (std::rename (file.getFullPathName().toRawUTF8(), setAside.getFullPathName().toRawUTF8()) != 0)
        return std::make_unique<juce::PropertiesFile> (juce::File(), options);

    auto settings = std::make_unique<juce::PropertiesFile> (options);
    putBackSetAsideFile (file);
    return settings;
}

void removeUnsafeSettings (juce::PropertySet& settings)
{
    juce::StringArray unsafeKeys;

    {
        const juce::ScopedLock lock (settings.getLock());
        const auto& stored = settings.getAllProperties();
        const auto keys = stored.getAllKeys();
        const auto values = stored.getAllValues();

        for (int i = 0; i < keys.size(); ++i)
            if (! isSafeForParser (values[i]))
                unsafeKeys.add (keys[i]);
    }

    if (! isPlausibleMemoryBlockText (settings.getValue (filterStateKey)))
        unsafeKeys.add (filterStateKey);

    for (const auto* key : { windowXKey, windowYKey })
    {
        const auto position = settings.getIntValue (key);

        if (position < -furthestWindowPosition || position > furthestWindowPosition)
            unsafeKeys.add (key);
    }

    for (const auto& key : unsafeKeys)
        settings.removeValue (key);
}

std::optional<juce::Point<int>> storedWindowPosition (juce::Rectangle<int> windowBounds,
                                                      const juce::PropertySet& settings,
                                                      const juce::Displays& displays)
{
    const auto x = settings.getIntValue (windowXKey, notStored);
    const auto y = settings.getIntValue (windowYKey, notStored);

    if (x == notStored || y == notStored)
        return std::nullopt;

    const auto stored = windowBounds.withPosition (x, y);
    const auto* display = displays.getDisplayForRect (stored);

    if (display == nullptr)
        return std::nullopt;

    const auto area = display->userArea;

    return juce::Point<int> { juce::jlimit (area.getX(), juce::jmax (area.getX(), area.getRight() - stored.getWidth()), x),
                              juce::jlimit (area.getY(), juce::jmax (area.getY(), area.getBottom() - stored.getHeight()), y) };
}
