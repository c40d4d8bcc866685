#include "StandaloneSettings.h"
#include "StrictXml.h"

#include <cstdio>
#include <map>
#include <optional>

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#endif

namespace kestrix
{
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

    // The largest state blob, and its length in the framework's base64 text: its size in
    // decimal, a dot, then one character for every six bits.
    constexpr size_t largestStateBlob = maximumStateBytes + 9;
    constexpr size_t largestStoredState = 8 + (largestStateBlob * 8 + 5) / 6;

    // Beside the settings read at start, what a run writes may grow: the last state file's
    // path and the audio setup, both far smaller than this.
    constexpr size_t roomForARun = 64 * 1024;

    const auto oneLine = juce::XmlElement::TextFormat().singleLine().withoutHeader();

    // The framework's parser takes a value for XML when it starts with '<' after white space:
    // the plug-in holder parses the audio setup so at start, and saving parses every value.
    bool looksLikeXml (const juce::String& value)
    {
        return value.trimStart().startsWithChar ('<');
    }

    // Such a value reaches the framework only as its own writer writes the tree that the strict
    // reader built from it, and with few enough entities for its parser to read it in one pass.
    std::optional<juce::String> asFrameworkWritten (const juce::String& value)
    {
        if (! looksLikeXml (value))
            return value;

        if (const auto document = parseXmlStrictly (value, settingsXmlValueBudget))
            return document->toString (oneLine);

        return std::nullopt;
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
        return declaredSize >= 0 && declaredSize <= (numCharacters * 6 + 7) / 8 && declaredSize <= (juce::int64) largestStateBlob;
    }

    using Values = std::map<juce::String, juce::String>;

    // The framework's properties document, read as the framework reads it: each VALUE's first
    // element written on one line, or else its "val"; later values replace earlier ones.
    std::optional<Values> readValues (const juce::MemoryBlock& contents)
    {
        const auto document = parseXmlStrictly (contents.getData(), contents.getSize(), settingsBudget);

        if (document == nullptr || ! document->hasTagName ("PROPERTIES"))
            return std::nullopt;

        Values values;

        for (const auto* element : document->getChildWithTagNameIterator ("VALUE"))
        {
            const auto name = element->getStringAttribute ("name");
            const auto* child = element->getFirstChildElement();
            const auto value = asFrameworkWritten (child != nullptr ? child->toString (oneLine) : element->getStringAttribute ("val"));

            if (name.isNotEmpty() && value.has_value())
                values[name] = *value;
        }

        return values;
    }

    // The file the framework will write at quit, with the largest state in place of this one.
    size_t savedSizeWithTheLargestState (Values values)
    {
        values[filterStateKey] = juce::String::repeatedString ("x", (int) largestStoredState);
        juce::XmlElement document ("PROPERTIES");

        for (const auto& [name, value] : values)
        {
            auto* element = document.createNewChildElement ("VALUE");
            element->setAttribute ("name", name);

            if (auto xml = looksLikeXml (value) ? parseXmlStrictly (value, settingsXmlValueBudget) : nullptr)
                element->addChildElement (xml.release());
            else
                element->setAttribute ("val", value);
        }

        juce::MemoryOutputStream saved;
        document.writeTo (saved);
        return saved.getDataSize();
    }

    // While the framework opens the settings, the file waits under this name.
    juce::File setAsideFileFor (const juce::File& settingsFile)
    {
        return settingsFile.getSiblingFile (settingsFile.getFileName() + ".unread");
    }

    // One atomic step, over whatever has the new name. Windows' C library rename takes paths in
    // the code page only, and moves over nothing, so there the system's own call does it.
    bool renameOver (const juce::File& from, const juce::File& to)
    {
#if JUCE_WINDOWS
        return MoveFileExW (from.getFullPathName().toWideCharPointer(), to.getFullPathName().toWideCharPointer(),
                            MOVEFILE_REPLACE_EXISTING)
            != 0;
#else
        return std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
#endif
    }

    // A run that died while its file was set aside left it there; it goes back before anything else.
    void putBackSetAsideFile (const juce::File& settingsFile)
    {
        const auto setAside = setAsideFileFor (settingsFile);

        if (setAside.existsAsFile() && ! settingsFile.exists())
            renameOver (setAside, settingsFile);
    }

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    // No more than one byte past the limit is read, so a longer file is known by its length.
    // The file is opened once, without waiting, and read only if what was opened is a plain
    // file: a FIFO would block, /dev/zero never ends, and a path checked first could be
    // swapped for either before it is opened.
    std::optional<size_t> loadUpTo (const juce::File& file, size_t limit, juce::MemoryBlock& contents)
    {
        struct Descriptor
        {
            ~Descriptor()
            {
                if (value >= 0)
                    ::close (value);
            }
            const int value;
        };

        const Descriptor opened { ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) };
        const auto descriptor = opened.value;
        struct stat status
        {};

        if (descriptor < 0)
            return std::nullopt;

        if (::fstat (descriptor, &status) != 0 || ! S_ISREG (status.st_mode))
            return std::nullopt;

        const auto wanted = limit + 1;
        contents.setSize (std::min (wanted, (size_t) std::max ((off_t) 0, status.st_size) + 1));
        size_t numRead = 0;

        while (numRead < wanted)
        {
            // A file that grew since it was opened is read on, as far as the limit allows.
            if (numRead == contents.getSize())
                contents.setSize (std::min (wanted, numRead * 2));

            const auto result = ::read (descriptor, static_cast<char*> (contents.getData()) + numRead, contents.getSize() - numRead);

            if (result < 0 && errno == EINTR)
                continue;

            if (result < 0)
                return std::nullopt;

            if (result == 0)
                break;

            numRead += (size_t) result;
        }

        contents.setSize (numRead);
        return numRead;
    }
#else
    std::optional<size_t> loadUpTo (const juce::File& file, size_t limit, juce::MemoryBlock& contents)
    {
        if (! file.existsAsFile())
            return std::nullopt;

        juce::FileInputStream in (file);

        if (! in.openedOk())
            return std::nullopt;

        contents.reset();
        return in.readIntoMemoryBlock (contents, (juce::pointer_sized_int) limit + 1);
    }
#endif

    bool loadBounded (const juce::File& file, juce::MemoryBlock& contents)
    {
        const auto size = loadUpTo (file, maximumSettingsBytes, contents);
        return size.has_value() && *size <= maximumSettingsBytes;
    }

    std::optional<Values> readSettingsFile (const juce::File& file)
    {
        juce::MemoryBlock contents;
        return loadBounded (file, contents) ? readValues (contents) : std::nullopt;
    }

    /** The per-user settings, backed by the all-users settings, which are read once and kept
        here, never in a file of their own: nothing can write them. */
    class SettingsWithFallback final : public juce::PropertiesFile
    {
    public:
        using PropertiesFile::PropertiesFile;

        void fallBackOn (const Values& values)
        {
            allUsers.getAllProperties().addMap (values);
            removeUnsafeSettings (allUsers);
            setFallbackPropertySet (&allUsers);
        }

    private:
        juce::PropertySet allUsers;
    };

    // The framework reads a settings file as it opens it, trying its binary forms first, so it
    // is opened while the file is out of the way, under a name that the next start looks for.
    // Both renames are atomic: the file is always whole under one of its two names.
    std::unique_ptr<SettingsWithFallback> openWithoutReading (const juce::File& file, const juce::PropertiesFile::Options& options)
    {
        const auto setAside = setAsideFileFor (file);

        // The file cannot be moved, so nothing is written over it either.
        if (! renameOver (file, setAside))
            return std::make_unique<SettingsWithFallback> (juce::File(), options);

        auto settings = std::make_unique<SettingsWithFallback> (options);
        putBackSetAsideFile (file);
        return settings;
    }

    /** Kestrix's own lock, held while one start reads the settings file and opens it. Another
        instance starting at the same moment could otherwise put the file back between this one
        setting it aside and the framework opening it, which would then read it unchecked. One
        lock for the application: the framework leaves each lock's file behind. */
    class SettingsFileLock
    {
    public:
        SettingsFileLock()
            : lock (juce::String (JucePlugin_Name) + ".settings"),
              held (lock.enter (timeoutMilliseconds))
        {
        }

        ~SettingsFileLock()
        {
            if (held)
                lock.exit();
        }

        bool isHeld() const noexcept { return held; }

    private:
        // Far longer than another start takes to read the file and set it aside.
        static constexpr int timeoutMilliseconds = 5000;

        juce::InterProcessLock lock;
        const bool held;
    };

    std::unique_ptr<SettingsWithFallback> openPerUserSettings (const juce::PropertiesFile::Options& options)
    {
        const auto file = options.getDefaultFile();
        const SettingsFileLock lock;

        // Without the lock the settings stay in memory: the file is neither read nor written.
        if (! lock.isHeld())
            return std::make_unique<SettingsWithFallback> (juce::File(), options);

        putBackSetAsideFile (file);

        if (! file.exists())
            return std::make_unique<SettingsWithFallback> (options);

        auto values = readSettingsFile (file);

        // Settings that would outgrow the file once the largest state joins them are not read:
        // the file written at quit would be refused at the next start.
        if (values.has_value() && savedSizeWithTheLargestState (*values) > maximumSettingsBytes - roomForARun)
            values.reset();

        auto settings = openWithoutReading (file, options);

        if (values.has_value())
            settings->getAllProperties().addMap (*values);

        return settings;
    }
}

juce::PropertiesFile::Options standaloneSettingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = JucePlugin_Name;
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
#if JUCE_LINUX || JUCE_BSD
    options.folderName = "~/.config";
#endif
    return options;
}

juce::File allUsersSettingsFile (juce::PropertiesFile::Options options)
{
    options.commonToAllUsers = true;
    return options.getDefaultFile();
}

std::unique_ptr<juce::PropertiesFile> openStandaloneSettings (const juce::PropertiesFile::Options& options)
{
    return openStandaloneSettings (options, allUsersSettingsFile (options));
}

std::unique_ptr<juce::PropertiesFile> openStandaloneSettings (const juce::PropertiesFile::Options& options, const juce::File& allUsersFile)
{
    auto settings = openPerUserSettings (options);

    // Where both scopes share one folder (the framework's choice on Linux for a folder given
    // from the home folder) there is no second file.
    if (allUsersFile != options.getDefaultFile())
        if (const auto values = readSettingsFile (allUsersFile))
            settings->fallBackOn (*values);

    return settings;
}

void removeUnsafeSettings (juce::PropertySet& settings)
{
    juce::StringArray unsafeKeys;
    Values rewritten;

    {
        const juce::ScopedLock lock (settings.getLock());
        const auto& stored = settings.getAllProperties();
        const auto keys = stored.getAllKeys();
        const auto values = stored.getAllValues();

        for (int i = 0; i < keys.size(); ++i)
        {
            if (const auto value = asFrameworkWritten (values[i]))
            {
                if (*value != values[i])
                    rewritten[keys[i]] = *value;
            }
            else
            {
                unsafeKeys.add (keys[i]);
            }
        }
    }

    if (! isPlausibleMemoryBlockText (settings.getValue (filterStateKey)))
        unsafeKeys.add (filterStateKey);

    for (const auto* key : { windowXKey, windowYKey })
    {
        const auto position = settings.getIntValue (key);

        if (position < -furthestWindowPosition || position > furthestWindowPosition)
            unsafeKeys.add (key);
    }

    for (const auto& [key, value] : rewritten)
        settings.setValue (key, value);

    for (const auto& key : unsafeKeys)
        settings.removeValue (key);
}

StateFileRead readStateFile (const juce::File& file, juce::MemoryBlock& blob)
{
    const auto size = loadUpTo (file, largestStateBlob, blob);

    if (! size.has_value())
        return StateFileRead::unreadable;

    return *size <= largestStateBlob ? StateFileRead::read : StateFileRead::tooLarge;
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
}
