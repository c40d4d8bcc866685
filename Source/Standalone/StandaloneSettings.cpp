#include "StandaloneSettings.h"
#include "FileReplacement.h"
#include "StateText.h"
#include "StrictXml.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <optional>

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/file.h>
 #include <pwd.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
 #include <aclapi.h>
 #include <sddl.h>
#endif

namespace kestrix
{
namespace
{
    constexpr auto filterStateKey = "filterState";
    constexpr auto audioSetupKey = "audioSetup";
    constexpr auto lastStateFileKey = "lastStateFile";

    // What a file that all users share may give: none of these names a path, which another user
    // could aim at a share of theirs that Windows would then log on to.
    constexpr const char* keysASharedFileMayGive[] { "filterState", "audioSetup", "shouldMuteInput", "windowX", "windowY" };

    // The longest path the system takes, in bytes, its closing zero aside. The framework's file
    // tidies each ".." in a path away by moving every part after it: a path costs the square of
    // its length.
    constexpr int longestPath = 4095;
    constexpr auto windowXKey = "windowX";
    constexpr auto windowYKey = "windowY";

    // What the framework's window takes for "no position stored".
    constexpr int notStored = -100;

    // Further out than any desktop reaches; past it the framework's rectangle arithmetic
    // overflows as it looks for the display under the window.
    constexpr int furthestWindowPosition = 1 << 20;

    // The largest state blob's length in the framework's base64 text: its size in decimal, a
    // dot, then one character for every six bits.
    constexpr size_t largestStoredState = 8 + (largestStateBlob * 8 + 5) / 6;

    // Beside the settings read at start, what a run writes may grow: the last state file's
    // path and the audio setup, both far smaller than this.
    constexpr size_t roomForARun = 64 * 1024;

    const auto oneLine = juce::XmlElement::TextFormat().singleLine().withoutHeader();

    // The framework's parser takes a value for XML when it starts with '<' after white space, as
    // the plug-in holder parses the audio setup at start.
    bool looksLikeXml (const juce::String& value)
    {
        return value.trimStart().startsWithChar ('<');
    }

    // Such a value reaches the framework only as its own writer writes the tree that the strict
    // reader built from it, and with few enough entities for its parser to read it in one pass:
    // all such values of one settings file share one budget of the bytes that parser copies.
    std::optional<juce::String> asFrameworkWritten (const juce::String& value, size_t& entityCopyBytesLeft)
    {
        if (! looksLikeXml (value))
            return value;

        auto budget = settingsXmlValueBudget;
        budget.entityCopyBytes = entityCopyBytesLeft;
        size_t used = 0;

        if (const auto document = parseXmlStrictly (value, budget, &used))
        {
            entityCopyBytesLeft -= used;
            return document->toString (oneLine);
        }

        return std::nullopt;
    }

    // More channels than any device has. The device manager reads a channel mask a digit at a
    // time, shifting every digit read before, so a longer one costs the square of its length.
    constexpr int mostChannels = 4096;

    bool hasPlausibleChannelMasks (const juce::String& audioSetup)
    {
        const auto document = looksLikeXml (audioSetup) ? parseXmlStrictly (audioSetup, settingsXmlValueBudget) : nullptr;

        if (document == nullptr)
            return true;

        for (const auto* name : { "audioDeviceInChans", "audioDeviceOutChans" })
            if (document->getStringAttribute (name).length() > mostChannels)
                return false;

        return true;
    }

    using Values = std::map<juce::String, juce::String>;

#if ! (JUCE_LINUX || JUCE_BSD)
    // Where the framework keeps application settings on this system.
    juce::PropertiesFile::Options frameworkOptions()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = JucePlugin_Name;
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        return options;
    }
#endif

    // The framework's properties document, read as the framework reads it: each VALUE's first
    // element written on one line, or else its "val"; later values replace earlier ones. A VALUE
    // with neither lost what the reader could not take, and goes alone.
    std::optional<Values> readValues (const juce::MemoryBlock& contents)
    {
        const auto document = parseXmlStrictly (contents.getData(), contents.getSize(), settingsBudget);

        if (document == nullptr || ! document->hasTagName ("PROPERTIES"))
            return std::nullopt;

        Values values;
        auto entityCopyBytesLeft = settingsXmlValueBudget.entityCopyBytes;

        for (const auto* element : document->getChildWithTagNameIterator ("VALUE"))
        {
            const auto name = element->getStringAttribute ("name");
            const auto* child = element->getFirstChildElement();

            if (child == nullptr && ! element->hasAttribute ("val"))
                continue;

            const auto value = asFrameworkWritten (child != nullptr ? child->toString (oneLine) : element->getStringAttribute ("val"),
                                                   entityCopyBytesLeft);

            if (name.isNotEmpty() && value.has_value())
                values[name] = *value;
        }

        return values;
    }

    // The framework's properties document: a value taken for XML as an element, as its own
    // writer stores it, any other as "val".
    juce::XmlElement documentOf (const Values& values)
    {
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

        return document;
    }

    // The file a save writes, with the largest state in place of this one.
    size_t savedSizeWithTheLargestState (Values values)
    {
        values[filterStateKey] = juce::String::repeatedString ("x", (int) largestStoredState);
        juce::MemoryOutputStream saved;
        documentOf (values).writeTo (saved);
        return saved.getDataSize();
    }

    /** Who may have written a file for it to be read. */
    enum class Writers
    {
        anyone,
        // The system's administrators alone: the file is theirs and nobody else can change it.
        administratorsOnly
    };

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    // No more than one byte past the limit is read, so a longer file is known by its length.
    // The file is opened once, without waiting, and read only if what was opened is a plain
    // file: a FIFO would block, /dev/zero never ends, and a path checked first could be
    // swapped for either before it is opened. A read that fails is no end of the file.
    std::optional<size_t> loadUpTo (const juce::File& file, size_t limit, juce::MemoryBlock& contents, Writers writers = Writers::anyone)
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

        if (writers == Writers::administratorsOnly && (status.st_uid != 0 || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0))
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
    // The system's administrators, the system itself, or the installer's service.
    bool isTheSystemsOwn (PSID sid)
    {
        if (sid == nullptr || IsValidSid (sid) == 0)
            return false;

        if (IsWellKnownSid (sid, WinBuiltinAdministratorsSid) != 0 || IsWellKnownSid (sid, WinLocalSystemSid) != 0)
            return true;

        PSID trustedInstaller = nullptr;
        const auto isTrustedInstaller = ConvertStringSidToSidW (L"S-1-5-80-956008885-3425870976-2664672977-1728312733", &trustedInstaller) != 0
                                     && EqualSid (sid, trustedInstaller) != 0;
        LocalFree (trustedInstaller);
        return isTrustedInstaller;
    }

    // Owned by the system's own, and no entry of its access list lets anyone else change it.
    bool onlyTheSystemCanChange (HANDLE file)
    {
        PSID owner = nullptr;
        PACL accessList = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;

        if (GetSecurityInfo (file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr, &accessList,
                             nullptr, &descriptor)
            != ERROR_SUCCESS)
            return false;

        constexpr DWORD changingRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC
                                       | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

        // No access list at all lets everyone in.
        auto onlyTheSystem = isTheSystemsOwn (owner) && accessList != nullptr;

        for (DWORD i = 0; onlyTheSystem && i < accessList->AceCount; ++i)
        {
            void* entry = nullptr;

            if (GetAce (accessList, i, &entry) == 0)
            {
                onlyTheSystem = false;
                break;
            }

            const auto* header = static_cast<const ACE_HEADER*> (entry);

            if (header->AceType == ACCESS_DENIED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0)
                continue;

            // Object and conditional entries are not looked into: they count as letting others in.
            const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*> (entry);
            onlyTheSystem = header->AceType == ACCESS_ALLOWED_ACE_TYPE
                         && ((allowed->Mask & changingRights) == 0 || isTheSystemsOwn ((PSID) &allowed->SidStart));
        }

        LocalFree (descriptor);
        return onlyTheSystem;
    }

    // As on Linux: read through one handle from a file on the disk only, no further than one
    // byte past the limit, and a read that fails is no end of the file.
    std::optional<size_t> loadUpTo (const juce::File& file, size_t limit, juce::MemoryBlock& contents, Writers writers = Writers::anyone)
    {
        const ScopedSystemHandle opened (CreateFileW (systemPathOf (file).c_str(), GENERIC_READ | READ_CONTROL,
                                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        const auto handle = opened.get();
        BY_HANDLE_FILE_INFORMATION information {};

        if (! opened.isOpen() || GetFileType (handle) != FILE_TYPE_DISK || GetFileInformationByHandle (handle, &information) == 0
            || (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return std::nullopt;

        if (writers == Writers::administratorsOnly && ! onlyTheSystemCanChange (handle))
            return std::nullopt;

        const auto wanted = limit + 1;
        const auto size = ((juce::uint64) information.nFileSizeHigh << 32) | information.nFileSizeLow;
        contents.setSize ((size_t) std::min ((juce::uint64) wanted, size + 1));
        size_t numRead = 0;

        while (numRead < wanted)
        {
            if (numRead == contents.getSize())
                contents.setSize (std::min (wanted, numRead * 2));

            const auto chunk = (DWORD) std::min (contents.getSize() - numRead, (size_t) (1 << 30));
            DWORD result = 0;

            if (ReadFile (handle, static_cast<char*> (contents.getData()) + numRead, chunk, &result, nullptr) == 0)
                return std::nullopt;

            if (result == 0)
                break;

            numRead += result;
        }

        contents.setSize (numRead);
        return numRead;
    }
#endif

    bool loadBounded (const juce::File& file, juce::MemoryBlock& contents, Writers writers)
    {
        const auto size = loadUpTo (file, maximumSettingsBytes, contents, writers);
        return size.has_value() && *size <= maximumSettingsBytes;
    }

    std::optional<Values> readSettingsFile (const juce::File& file, Writers writers = Writers::anyone)
    {
        juce::MemoryBlock contents;
        return loadBounded (file, contents, writers) ? readValues (contents) : std::nullopt;
    }

    /** Kestrix's own lock, held while one instance reads the settings file again and replaces
        it, so that two instances saving at once each keep what the other saved. It lives in the
        user's own settings folder, beside the file, and is the user's alone. */
    class SettingsFileLock
    {
    public:
        explicit SettingsFileLock (const juce::File& settingsFile)
            : path (settingsFile.getSiblingFile (settingsFile.getFileName() + ".lock").getFullPathName()),
              held (take())
        {
        }

        ~SettingsFileLock()
        {
#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
            // Closing the file lets the lock go.
            if (descriptor >= 0)
                ::close (descriptor);
#endif
        }

        bool isHeld() const noexcept { return held; }
        const juce::String& getPath() const noexcept { return path; }

    private:
        // Far longer than another instance takes to read the file and replace it.
        static constexpr int timeoutMilliseconds = 3000;

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
        // Only a plain file of this user's own is a lock: not a link, not anyone else's file.
        bool take()
        {
            descriptor = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
            struct stat status
            {};

            if (descriptor < 0 || ::fstat (descriptor, &status) != 0 || ! S_ISREG (status.st_mode) || status.st_uid != ::geteuid())
                return false;

            const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;

            for (;;)
            {
                if (::flock (descriptor, LOCK_EX | LOCK_NB) == 0)
                    return true;

                if (errno != EWOULDBLOCK && errno != EINTR)
                    return false;

                if (juce::Time::getMillisecondCounter() >= deadline)
                    return false;

                juce::Thread::sleep (10);
            }
        }

        int descriptor = -1;
#else
        // A file opened for nobody else to open is held until it is closed. Unlike a named mutex,
        // which all users of the machine share, it is this user's and this settings file's alone.
        bool take()
        {
            const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;

            for (;;)
            {
                handle.reset (CreateFileW (systemPathOf (juce::File (path)).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));

                if (handle.isOpen())
                    return GetFileType (handle.get()) == FILE_TYPE_DISK;

                if (GetLastError() != ERROR_SHARING_VIOLATION || juce::Time::getMillisecondCounter() >= deadline)
                    return false;

                juce::Thread::sleep (10);
            }
        }

        ScopedSystemHandle handle { INVALID_HANDLE_VALUE };
#endif
        const juce::String path;
        const bool held;
    };

    /** What stands at the settings path, links followed. */
    enum class PathHolds
    {
        nothing,
        plainFile,
        somethingElse,
        // The system would not say: there may be a file, so nothing is written there.
        cannotTell
    };

    PathHolds whatPathHolds (const juce::File& file)
    {
#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
        struct stat status
        {};

        if (::stat (file.getFullPathName().toRawUTF8(), &status) == 0)
            return S_ISREG (status.st_mode) ? PathHolds::plainFile : PathHolds::somethingElse;

        // A link that leads nowhere names a file yet to be written; one that leads round in a circle is something else.
        return errno == ENOENT ? PathHolds::nothing : PathHolds::somethingElse;
#else
        // Only these two say that there is no file; any other failure says nothing either way.
        const auto noFileOr = [] (DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? PathHolds::nothing : PathHolds::cannotTell; };

        if (GetFileAttributesW (systemPathOf (file).c_str()) == INVALID_FILE_ATTRIBUTES)
            return noFileOr (GetLastError());

        const ScopedSystemHandle opened (CreateFileW (systemPathOf (file).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        BY_HANDLE_FILE_INFORMATION information {};

        if (! opened.isOpen())
            return noFileOr (GetLastError());

        if (GetFileInformationByHandle (opened.get(), &information) == 0)
            return PathHolds::cannotTell;

        const auto isPlainFile = GetFileType (opened.get()) == FILE_TYPE_DISK && (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
        return isPlainFile ? PathHolds::plainFile : PathHolds::somethingElse;
#endif
    }

    juce::String cannotTellWhatIsAt (const juce::File& file)
    {
        return "what is at " + file.getFullPathName() + " cannot be told";
    }

    // Settings that would outgrow the file once the largest state joins them are not read: the
    // file written at quit would be refused at the next start.
    std::optional<Values> readSettingsWithRoomForTheLargestState (const juce::File& file)
    {
        auto values = readSettingsFile (file);

        if (values.has_value() && savedSizeWithTheLargestState (*values) > maximumSettingsBytes - roomForARun)
            values.reset();

        return values;
    }

    // The folder, or the first of its parents that is there to make it in.
    bool isWritable (juce::File folder)
    {
        while (! folder.exists() && folder != folder.getParentDirectory())
            folder = folder.getParentDirectory();

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
        return ::access (folder.getFullPathName().toRawUTF8(), W_OK | X_OK) == 0;
#else
        return folder.hasWriteAccess();
#endif
    }

    enum class Move
    {
        done,
        nameTaken,
        failed
    };

    // The file takes the new name only where nothing holds it: it is never renamed over another.
    Move moveWithoutReplacing (const juce::File& file, const juce::File& newName)
    {
#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
        if (::link (file.getFullPathName().toRawUTF8(), newName.getFullPathName().toRawUTF8()) == 0)
            return ::unlink (file.getFullPathName().toRawUTF8()) == 0 ? Move::done : Move::failed;

        return errno == EEXIST ? Move::nameTaken : Move::failed;
#elif JUCE_WINDOWS
        // The system's own rename takes any folder name and, without a flag to replace, moves over nothing.
        if (MoveFileExW (systemPathOf (file).c_str(), systemPathOf (newName).c_str(), MOVEFILE_WRITE_THROUGH) != 0)
            return Move::done;

        const auto error = GetLastError();
        return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? Move::nameTaken : Move::failed;
#else
        if (newName.exists())
            return Move::nameTaken;

        return file.moveFileTo (newName) ? Move::done : Move::failed;
#endif
    }

    // A name beside the file that nothing holds yet.
    bool moveToAFreshName (const juce::File& file, const juce::String& suffix, juce::File& movedTo)
    {
        for (int i = 1; i <= 100; ++i)
        {
            movedTo = file.getSiblingFile (file.getFileName() + suffix + (i > 1 ? "-" + juce::String (i) : juce::String()));

            if (const auto moved = moveWithoutReplacing (file, movedTo); moved != Move::nameTaken)
                return moved == Move::done;
        }

        return false;
    }

    /** A file that a save left beside the settings file and that reads as whole settings. */
    struct WholeLeftover
    {
        juce::File file;
        Values values;
    };

    // A save that ended inside the system's replacement leaves the old file, or the new one
    // already flushed, under a leftover's name and nothing at the target. The newest that the
    // reader takes whole stands for the file; the others are not read as settings.
    std::optional<WholeLeftover> wholeLeftoverOf (const juce::File& target)
    {
        for (const auto& leftover : halfWrittenFilesOf (target))
            if (whatPathHolds (leftover) == PathHolds::plainFile)
                if (auto values = readSettingsWithRoomForTheLargestState (leftover))
                    return WholeLeftover { leftover, std::move (*values) };

        return std::nullopt;
    }
}

juce::File standaloneSettingsFolder()
{
#if JUCE_LINUX || JUCE_BSD
    // A path longer than the system takes names no folder, and would cost the framework's file the
    // square of its length.
    const auto isAbsolutePath = [] (const char* path) { return path != nullptr && path[0] == '/' && std::strlen (path) <= (size_t) longestPath; };

    // The root folder is no home: its .config would be everyone's.
    const auto usable = [&] (const char* path) { return isAbsolutePath (path) && juce::File (path) != juce::File ("/"); };

    if (const auto* config = std::getenv ("XDG_CONFIG_HOME"); isAbsolutePath (config))
        return juce::File (juce::CharPointer_UTF8 (config));

    if (const auto* home = std::getenv ("HOME"); usable (home))
        return juce::File (juce::CharPointer_UTF8 (home)).getChildFile (".config");

    if (const auto* user = ::getpwuid (::geteuid()); user != nullptr && usable (user->pw_dir))
        return juce::File (juce::CharPointer_UTF8 (user->pw_dir)).getChildFile (".config");

    return {};
#else
    return frameworkOptions().getDefaultFile().getParentDirectory();
#endif
}

juce::File standaloneSettingsFile (const juce::File& folder)
{
    return folder == juce::File() ? juce::File() : folder.getChildFile (juce::String (JucePlugin_Name) + ".settings");
}

juce::File allUsersSettingsFile()
{
#if JUCE_LINUX || JUCE_BSD
    return {};
#else
    auto options = frameworkOptions();
    options.commonToAllUsers = true;
    return options.getDefaultFile();
#endif
}

void tellTheTerminal (const juce::String& message)
{
    std::fprintf (stderr, "%s: %s\n", JucePlugin_Name, message.toRawUTF8());
}

StandaloneSettings::StandaloneSettings (const juce::File& fileToUse, const juce::File& allUsersFile, Messages messages)
    : file (fileToUse), tell (std::move (messages))
{
    if (file == juce::File())
    {
        cannotKeep ("there is no home folder to keep them in");
        return;
    }

    switch (whatPathHolds (file))
    {
        case PathHolds::nothing:
            if (auto values = valuesOfALeftoverAtStart())
                asRead = std::move (*values);
            break;

        case PathHolds::plainFile:
            if (auto values = readSettingsWithRoomForTheLargestState (file))
                asRead = std::move (*values);
            else
                tell ("the settings file " + file.getFullPathName() + " could not be read; Kestrix starts with its defaults and keeps that file aside when it saves its own.");
            break;

        case PathHolds::somethingElse:
            kept = false;
            cannotKeep (file.getFullPathName() + " is not a plain file; Kestrix starts with its defaults and leaves it as it is");
            break;

        case PathHolds::cannotTell:
            kept = false;
            cannotKeep (cannotTellWhatIsAt (file) + "; Kestrix starts with its defaults and leaves it as it is");
            break;
    }

    if (kept && ! isWritable (file.getParentDirectory()))
        cannotKeep (juce::String (std::strerror (errno)));

    for (const auto& [name, value] : asRead)
        getAllProperties().set (name, value);

    // Where both scopes share one file there is no second one. Any user may have made the
    // shared one where the system's administrators have not (in ProgramData, say).
    if (allUsersFile != juce::File() && allUsersFile != file)
    {
        if (const auto values = readSettingsFile (allUsersFile, Writers::administratorsOnly))
        {
            for (const auto* name : keysASharedFileMayGive)
                if (const auto found = values->find (name); found != values->end())
                    allUsers.getAllProperties().set (name, found->second);

            removeUnsafeSettings (allUsers);
            setFallbackPropertySet (&allUsers);
        }
    }
}

bool StandaloneSettings::cannotKeep (const juce::String& why)
{
    if (! std::exchange (saidCannotKeep, true))
        tell ("settings cannot be kept in " + (file == juce::File() ? juce::String ("any folder") : file.getParentDirectory().getFullPathName()) + ": "
              + why + ". Changes last until Kestrix quits.");

    return false;
}

bool StandaloneSettings::keepAside (const juce::File& unreadable)
{
    juce::File keptAs;

    if (! moveToAFreshName (unreadable, ".unreadable", keptAs))
        return cannotKeep ("the settings file " + unreadable.getFullPathName() + " could not be read, nor kept aside");

    tell ("the settings file " + unreadable.getFullPathName() + " could not be read; it is kept as " + keptAs.getFullPathName() + ".");
    return true;
}

std::optional<StandaloneSettings::Values> StandaloneSettings::valuesOfALeftover (const juce::File& resolved)
{
    auto leftover = wholeLeftoverOf (resolved);

    if (! leftover.has_value())
        return std::nullopt;

    const auto restored = moveWithoutReplacing (leftover->file, resolved) == Move::done;

    if (! std::exchange (saidLeftoverRead, true))
        tell ("the settings file " + resolved.getFullPathName() + " was missing after a save that never ended; "
              + (restored ? "Kestrix put back " + leftover->file.getFullPathName() + ", which that save left."
                          : "Kestrix reads the settings from " + leftover->file.getFullPathName() + ", which that save left, and saves them in its place."));

    return std::move (leftover->values);
}

std::optional<StandaloneSettings::Values> StandaloneSettings::valuesOfALeftoverAtStart()
{
    juce::File resolved;

    // No lock is taken, and no file made, where no save left anything.
    if (resolveSymbolicLinks (file, resolved).failed() || halfWrittenFilesOf (resolved).isEmpty())
        return std::nullopt;

    // While another instance saves, its new file may lie under such a name: it is not taken.
    const SettingsFileLock fileLock (file);

    if (! fileLock.isHeld() || whatPathHolds (resolved) != PathHolds::nothing)
        return std::nullopt;

    return valuesOfALeftover (resolved);
}

std::optional<StandaloneSettings::Values> StandaloneSettings::valuesOnDisk (const juce::File& resolved)
{
    switch (whatPathHolds (resolved))
    {
        case PathHolds::nothing:
            if (auto values = valuesOfALeftover (resolved))
                return values;

            return Values {};

        case PathHolds::plainFile:
            if (auto values = readSettingsWithRoomForTheLargestState (resolved))
                return values;

            // What this instance read stands in for what it cannot read now: the new file holds
            // every value the session knows, not only those it changed.
            if (keepAside (resolved))
                return asRead;

            return std::nullopt;

        case PathHolds::somethingElse:
            cannotKeep (resolved.getFullPathName() + " is not a plain file");
            return std::nullopt;

        case PathHolds::cannotTell:
            break;
    }

    cannotKeep (cannotTellWhatIsAt (resolved));
    return std::nullopt;
}

// What another instance saved stays, except where this one changed a value since it read them.
StandaloneSettings::Values StandaloneSettings::withChangesSinceRead (Values onDisk)
{
    Values now;

    {
        const juce::ScopedLock propertiesLock (getLock());
        const auto& current = getAllProperties();

        for (int i = 0; i < current.size(); ++i)
            now[current.getAllKeys()[i]] = current.getAllValues()[i];
    }

    const auto valueIn = [] (const Values& values, const juce::String& name) {
        const auto found = values.find (name);
        return found != values.end() ? std::optional<juce::String> (found->second) : std::nullopt;
    };

    auto names = now;
    names.insert (asRead.begin(), asRead.end());

    for (const auto& named : names)
    {
        const auto& name = named.first;
        const auto value = valueIn (now, name);

        if (value == valueIn (asRead, name))
            continue;

        if (value.has_value())
            onDisk[name] = *value;
        else
            onDisk.erase (name);
    }

    return onDisk;
}

bool StandaloneSettings::save()
{
    if (file == juce::File() || ! kept)
        return cannotKeep ("they are kept in memory");

    const auto folder = file.getParentDirectory();

    if (const auto made = folder.createDirectory(); made.failed())
        return cannotKeep (made.getErrorMessage());

    const SettingsFileLock fileLock (file);

    if (! fileLock.isHeld())
        return cannotKeep ("the lock " + fileLock.getPath() + " could not be taken");

    juce::File resolved;

    if (const auto resolution = resolveSymbolicLinks (file, resolved); resolution.failed())
        return cannotKeep (resolution.getErrorMessage());

    // No other save runs beside this one while the lock is held: what one left was left by a
    // process that ended in the middle of it.
    removeHalfWrittenFiles (resolved);

    const auto onDisk = valuesOnDisk (resolved);

    if (! onDisk.has_value())
        return false;

    const auto merged = withChangesSinceRead (*onDisk);
    const auto text = documentOf (merged).toString();

    if (const auto written = replaceFileContents (resolved, text.toRawUTF8(), text.getNumBytesAsUTF8()); written.failed())
        return cannotKeep (written.getErrorMessage());

    {
        const juce::ScopedLock propertiesLock (getLock());
        getAllProperties().clear();

        for (const auto& [name, value] : merged)
            getAllProperties().set (name, value);
    }

    asRead = merged;
    changed = false;
    return true;
}

bool StandaloneSettings::saveIfNeeded()
{
    return ! changed || save();
}

std::unique_ptr<StandaloneSettings> openStandaloneSettings (const juce::File& file, const juce::File& allUsersFile,
                                                            StandaloneSettings::Messages tell)
{
    return std::make_unique<StandaloneSettings> (file, allUsersFile, std::move (tell));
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
        auto entityCopyBytesLeft = settingsXmlValueBudget.entityCopyBytes;

        for (int i = 0; i < keys.size(); ++i)
        {
            if (const auto value = asFrameworkWritten (values[i], entityCopyBytesLeft))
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

    // The holder sizes its buffer from the number before the dot.
    if (! isPlausibleStateText (settings.getValue (filterStateKey)))
        unsafeKeys.add (filterStateKey);

    if (! hasPlausibleChannelMasks (settings.getValue (audioSetupKey)))
        unsafeKeys.add (audioSetupKey);

    if (settings.getValue (lastStateFileKey).getNumBytesAsUTF8() > (size_t) longestPath)
        unsafeKeys.add (lastStateFileKey);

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
