#include "FileReplacement.h"

#include <algorithm>

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
 #include <cerrno>
 #include <cstdlib>
 #include <cstring>
 #include <fcntl.h>
 #include <memory>
 #include <string>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
 #include <aclapi.h>
 #include <optional>
 #include <utility>
#endif

namespace kestrix
{
namespace
{
    // Where a write puts its contents before the rename: the start of the target's name, short
    // enough that the temporary name stays within the longest name a folder takes however long
    // the target's is (four bytes a character at most), then a random number in hexadecimal.
    juce::String temporaryNameStem (const juce::File& target)
    {
        constexpr int charactersOfTheTargetsName = 32;
        return "." + target.getFileName().substring (0, charactersOfTheTargetsName) + ".";
    }

    bool isTemporaryName (const juce::String& name, const juce::String& stem)
    {
        const auto number = name.substring (stem.length());
        return name.startsWith (stem) && number.length() >= 1 && number.length() <= 8 && number.containsOnly ("0123456789abcdef");
    }
}

juce::Array<juce::File> halfWrittenFilesOf (const juce::File& target)
{
    const auto stem = temporaryNameStem (target);
    juce::Array<juce::File> leftovers;

    for (const auto& entry : juce::RangedDirectoryIterator (target.getParentDirectory(), false, "*", juce::File::findFiles))
        if (! entry.getFile().isSymbolicLink() && isTemporaryName (entry.getFile().getFileName(), stem))
            leftovers.add (entry.getFile());

    std::sort (leftovers.begin(), leftovers.end(), [] (const juce::File& a, const juce::File& b) {
        return a.getLastModificationTime() > b.getLastModificationTime();
    });
    return leftovers;
}

void removeHalfWrittenFiles (const juce::File& target)
{
    if (! target.existsAsFile())
        return;

    for (const auto& leftover : halfWrittenFilesOf (target))
#if JUCE_WINDOWS
        DeleteFileW (systemPathOf (leftover).c_str());
#else
        leftover.deleteFile();
#endif
}

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
namespace
{
    juce::Result failure (const juce::String& what, const juce::File& file, int error)
    {
        return juce::Result::fail (what + " " + file.getFullPathName() + ": " + juce::String (std::strerror (error)));
    }

    /** A file of its own beside the target, made with the mode new files get (the umask applies),
        or no more open than the file it replaces: one that others cannot read they could
        otherwise open while it is written, and read on whatever mode it gets afterwards. */
    struct TemporaryFileBeside
    {
        TemporaryFileBeside (const juce::File& target, const struct stat* targetStatus)
        {
            const auto mode = targetStatus != nullptr ? (mode_t) (targetStatus->st_mode & 0777) : (mode_t) 0666;
            const auto stem = temporaryNameStem (target);

            for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt)
            {
                file = target.getSiblingFile (stem + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()));
                descriptor = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);

                if (descriptor < 0 && errno != EEXIST)
                    break;
            }

            made = descriptor >= 0;
            error = errno;
        }

        ~TemporaryFileBeside()
        {
            if (descriptor >= 0)
                ::close (descriptor);

            if (made && ! renamed)
                ::unlink (file.getFullPathName().toRawUTF8());
        }

        juce::Result write (const void* data, size_t numBytes)
        {
            for (size_t written = 0; written < numBytes;)
            {
                const auto result = ::write (descriptor, static_cast<const char*> (data) + written, numBytes - written);

                if (result < 0 && errno == EINTR)
                    continue;

                if (result <= 0)
                    return failure ("Cannot write", file, result < 0 ? errno : ENOSPC);

                written += (size_t) result;
            }

            return juce::Result::ok();
        }

        // The contents are on the disk before the name moves: a crash leaves the old file or the new one.
        juce::Result finish (const juce::File& target, const struct stat* targetStatus)
        {
            if (targetStatus != nullptr && ::fchmod (descriptor, targetStatus->st_mode & 07777) != 0)
                return failure ("Cannot give the mode of the file it replaces to", file, errno);

            if (::fsync (descriptor) != 0)
                return failure ("Cannot flush", file, errno);

            const auto closed = ::close (std::exchange (descriptor, -1));

            if (closed != 0)
                return failure ("Cannot close", file, errno);

            if (::rename (file.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
                return failure ("Cannot replace", target, errno);

            renamed = true;
            return juce::Result::ok();
        }

        juce::File file;
        int descriptor = -1;
        int error = 0;
        bool made = false, renamed = false;
    };

    // The file a link's text names, as the system reads it: ".." leads out of the folder the link
    // really lies in, which a path through a linked folder does not show, so the text is read from
    // that folder's real path. Where that folder is missing nothing can be written anyway.
    juce::File linkedFile (const juce::File& link, const char* linked, size_t length)
    {
        const auto text = juce::String::fromUTF8 (linked, (int) length);
        const auto path = text.startsWithChar ('/') ? text.toStdString() : link.getParentDirectory().getFullPathName().toStdString() + "/" + text.toStdString();
        const auto lastSlash = path.rfind ('/');
        const auto folder = lastSlash == 0 ? std::string ("/") : path.substr (0, lastSlash);
        const std::unique_ptr<char, decltype (&std::free)> realFolder (::realpath (folder.c_str(), nullptr), &std::free);

        if (realFolder == nullptr)
            return juce::File (juce::String::fromUTF8 (path.c_str()));

        return juce::File (juce::String::fromUTF8 (realFolder.get())).getChildFile (juce::String::fromUTF8 (path.c_str() + lastSlash + 1));
    }
}

juce::Result resolveSymbolicLinks (const juce::File& path, juce::File& resolved)
{
    // As many links as the system itself follows before it gives up.
    constexpr int mostLinks = 40;
    resolved = path;

    for (int i = 0; i <= mostLinks; ++i)
    {
        struct stat status
        {};

        if (::lstat (resolved.getFullPathName().toRawUTF8(), &status) != 0)
            return errno == ENOENT ? juce::Result::ok() : failure ("Cannot look at", resolved, errno);

        if (! S_ISLNK (status.st_mode))
            return juce::Result::ok();

        char linked[4096];
        const auto length = ::readlink (resolved.getFullPathName().toRawUTF8(), linked, sizeof (linked));

        if (length < 0 || (size_t) length >= sizeof (linked))
            return failure ("Cannot read the link", resolved, length < 0 ? errno : ENAMETOOLONG);

        resolved = linkedFile (resolved, linked, (size_t) length);
    }

    return failure ("Cannot follow", path, ELOOP);
}

juce::Result replaceFileContents (const juce::File& target, const void* data, size_t numBytes)
{
    juce::File resolved;

    if (const auto resolution = resolveSymbolicLinks (target, resolved); resolution.failed())
        return resolution;

    struct stat targetStatus
    {};
    const auto targetExists = ::stat (resolved.getFullPathName().toRawUTF8(), &targetStatus) == 0;

    if (targetExists && ! S_ISREG (targetStatus.st_mode))
        return juce::Result::fail (resolved.getFullPathName() + " is not a plain file");

    const auto* existing = targetExists ? &targetStatus : nullptr;
    TemporaryFileBeside temporary (resolved, existing);

    if (! temporary.made)
        return failure ("Cannot make a file beside", resolved, temporary.error);

    if (const auto written = temporary.write (data, numBytes); written.failed())
        return written;

    return temporary.finish (resolved, existing);
}
#else
std::wstring systemPathOf (const juce::File& file)
{
    const auto path = file.getFullPathName();

    if (path.startsWith ("\\\\?\\"))
        return path.toWideCharPointer();

    if (path.startsWith ("\\\\"))
        return ("\\\\?\\UNC\\" + path.substring (2)).toWideCharPointer();

    return ("\\\\?\\" + path).toWideCharPointer();
}

juce::File fileFromSystemPath (const juce::String& systemPath)
{
    if (systemPath.startsWithIgnoreCase ("\\\\?\\UNC\\"))
        return juce::File ("\\\\" + systemPath.substring (8));

    const auto path = systemPath.startsWith ("\\\\?\\") ? systemPath.substring (4) : systemPath;

    // A drive letter and a colon, or nothing the framework's file can name.
    if (path.length() < 3 || ! juce::CharacterFunctions::isLetter (path[0]) || path[1] != ':' || path[2] != '\\')
        return {};

    return juce::File (path);
}

juce::String systemErrorText (unsigned long error)
{
    wchar_t* text = nullptr;
    FormatMessageW (FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                    (DWORD) error, 0, reinterpret_cast<wchar_t*> (&text), 0, nullptr);
    const auto words = text != nullptr ? juce::String (text).trim() : juce::String();
    LocalFree (text);
    return (words.isNotEmpty() ? words + " " : juce::String()) + "(error " + juce::String ((int) error) + ")";
}

bool ScopedSystemHandle::isOpen() const noexcept
{
    return value != INVALID_HANDLE_VALUE && value != nullptr;
}

void ScopedSystemHandle::reset (void* handle) noexcept
{
    close();
    value = handle;
}

bool ScopedSystemHandle::close() noexcept
{
    return ! isOpen() || CloseHandle (std::exchange (value, INVALID_HANDLE_VALUE)) != 0;
}

namespace
{
    juce::Result failure (const juce::String& what, const juce::File& file, DWORD error)
    {
        return juce::Result::fail (what + " " + file.getFullPathName() + ": " + systemErrorText (error));
    }

    bool isNoFile (DWORD error)
    {
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }

    // Opened for nothing but its name: no other opener's sharing stands in the way.
    HANDLE openForItsName (const juce::File& file)
    {
        return CreateFileW (systemPathOf (file).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    }

    // The name of the file a handle has open, every link on its way followed.
    std::optional<juce::File> finalFileOf (HANDLE handle)
    {
        std::wstring path (MAX_PATH, L'\0');

        for (;;)
        {
            const auto length = GetFinalPathNameByHandleW (handle, path.data(), (DWORD) path.size(), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);

            if (length == 0)
                return std::nullopt;

            if (length < path.size())
            {
                path.resize (length);
                break;
            }

            path.resize (length + 1);
        }

        const auto file = fileFromSystemPath (juce::String (path.c_str()));
        return file != juce::File() ? std::optional<juce::File> (file) : std::nullopt;
    }

    /** A file of its own beside the target, given the target's access list from the start: one
        more open than the file it replaces, others could open while it is written. */
    struct TemporaryFileBeside
    {
        TemporaryFileBeside (const juce::File& target, bool targetExists)
        {
            PSECURITY_DESCRIPTOR descriptor = nullptr;
            PACL accessList = nullptr;
            SECURITY_ATTRIBUTES security { sizeof (SECURITY_ATTRIBUTES), nullptr, FALSE };

            // A file with no access list (FAT) is open to all: the new one then gets the folder's.
            if (targetExists
                && GetNamedSecurityInfoW (systemPathOf (target).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                          &accessList, nullptr, &descriptor)
                       == ERROR_SUCCESS
                && accessList != nullptr)
                security.lpSecurityDescriptor = descriptor;

            const auto stem = temporaryNameStem (target);

            for (int attempt = 0; attempt < 100 && ! handle.isOpen(); ++attempt)
            {
                file = target.getSiblingFile (stem + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()));
                handle.reset (CreateFileW (systemPathOf (file).c_str(), GENERIC_WRITE, 0, &security, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
                error = GetLastError();

                if (! handle.isOpen() && error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
                    break;
            }

            LocalFree (descriptor);
            made = handle.isOpen();
        }

        ~TemporaryFileBeside()
        {
            handle.close();

            if (made && ! renamed)
                DeleteFileW (systemPathOf (file).c_str());
        }

        juce::Result write (const void* data, size_t numBytes)
        {
            for (size_t written = 0; written < numBytes;)
            {
                const auto chunk = (DWORD) std::min (numBytes - written, (size_t) (1 << 30));
                DWORD numWritten = 0;

                if (WriteFile (handle.get(), static_cast<const char*> (data) + written, chunk, &numWritten, nullptr) == 0)
                    return failure ("Cannot write", file, GetLastError());

                if (numWritten == 0)
                    return failure ("Cannot write", file, ERROR_DISK_FULL);

                written += numWritten;
            }

            return juce::Result::ok();
        }

        // The contents are on the disk before the name moves: a crash leaves the old file or the new one.
        juce::Result finish()
        {
            if (FlushFileBuffers (handle.get()) == 0)
                return failure ("Cannot flush", file, GetLastError());

            if (! handle.close())
                return failure ("Cannot close", file, GetLastError());

            return juce::Result::ok();
        }

        juce::Result moveTo (const juce::File& target)
        {
            if (MoveFileExW (systemPathOf (file).c_str(), systemPathOf (target).c_str(), MOVEFILE_WRITE_THROUGH) == 0)
                return failure ("Cannot replace", target, GetLastError());

            renamed = true;
            return juce::Result::ok();
        }

        // The system's replacement keeps the old file's access list, attributes and streams. The
        // old file goes to a name of its own first, so whatever step fails it is never lost.
        juce::Result replace (const juce::File& target)
        {
            const auto backup = target.getSiblingFile (temporaryNameStem (target) + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()));

            if (ReplaceFileW (systemPathOf (target).c_str(), systemPathOf (file).c_str(), systemPathOf (backup).c_str(),
                              REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                != 0)
            {
                renamed = true;
                DeleteFileW (systemPathOf (backup).c_str());
                return juce::Result::ok();
            }

            const auto replaceError = GetLastError();

            // ERROR_UNABLE_TO_MOVE_REPLACEMENT_2: the old file went to the backup's name and the new one stayed where it was.
            if (GetFileAttributesW (systemPathOf (target).c_str()) == INVALID_FILE_ATTRIBUTES
                && GetFileAttributesW (systemPathOf (backup).c_str()) != INVALID_FILE_ATTRIBUTES
                && MoveFileExW (systemPathOf (backup).c_str(), systemPathOf (target).c_str(), MOVEFILE_WRITE_THROUGH) == 0)
                return juce::Result::fail (failure ("Cannot replace", target, replaceError).getErrorMessage() + "; the old file is kept as "
                                           + backup.getFullPathName());

            return failure ("Cannot replace", target, replaceError);
        }

        juce::File file;
        ScopedSystemHandle handle { INVALID_HANDLE_VALUE };
        DWORD error = 0;
        bool made = false, renamed = false;
    };
}

juce::Result resolveSymbolicLinks (const juce::File& path, juce::File& resolved)
{
    resolved = path;
    const auto attributes = GetFileAttributesW (systemPathOf (path).c_str());

    if (attributes == INVALID_FILE_ATTRIBUTES)
    {
        const auto error = GetLastError();
        return isNoFile (error) ? juce::Result::ok() : failure ("Cannot look at", path, error);
    }

    // The system follows the links itself, relative, chained or on a share, and a handle that
    // asks for no access is not refused when another program holds the file open.
    const ScopedSystemHandle opened (openForItsName (path));
    const auto error = GetLastError();
    const auto followed = opened.isOpen() ? finalFileOf (opened.get()) : std::nullopt;

    if (followed.has_value())
    {
        resolved = *followed;
        return juce::Result::ok();
    }

    // A link whose file cannot be found out is never replaced by a plain file.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return opened.isOpen() ? juce::Result::fail ("Cannot follow the link " + path.getFullPathName() + " to a file with a drive letter or on a share")
                               : failure ("Cannot follow the link", path, error);

    return juce::Result::ok();
}

juce::Result replaceFileContents (const juce::File& target, const void* data, size_t numBytes)
{
    juce::File resolved;

    if (const auto resolution = resolveSymbolicLinks (target, resolved); resolution.failed())
        return resolution;

    const auto attributes = GetFileAttributesW (systemPathOf (resolved).c_str());
    const auto targetExists = attributes != INVALID_FILE_ATTRIBUTES;

    if (! targetExists && ! isNoFile (GetLastError()))
        return failure ("Cannot look at", resolved, GetLastError());

    if (targetExists && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
        return juce::Result::fail (resolved.getFullPathName() + " is not a plain file");

    TemporaryFileBeside temporary (resolved, targetExists);

    if (! temporary.made)
        return failure ("Cannot make a file beside", resolved, temporary.error);

    if (const auto written = temporary.write (data, numBytes); written.failed())
        return written;

    if (const auto finished = temporary.finish(); finished.failed())
        return finished;

    return targetExists ? temporary.replace (resolved) : temporary.moveTo (resolved);
}
#endif
}
