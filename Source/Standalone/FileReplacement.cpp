#include "FileReplacement.h"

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

void removeHalfWrittenFiles (const juce::File& target)
{
    const auto stem = temporaryNameStem (target);

    for (const auto& entry : juce::RangedDirectoryIterator (target.getParentDirectory(), false, "*", juce::File::findFiles))
        if (! entry.getFile().isSymbolicLink() && isTemporaryName (entry.getFile().getFileName(), stem))
            entry.getFile().deleteFile();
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
namespace
{
    // Closed before it returns, so the file can be moved or removed.
    bool writeWhole (const juce::File& file, const void* data, size_t numBytes)
    {
        juce::FileOutputStream out (file);

        if (! out.openedOk() || ! out.write (data, numBytes))
            return false;

        out.flush();
        return out.getStatus().wasOk();
    }
}

juce::Result resolveSymbolicLinks (const juce::File& path, juce::File& resolved)
{
    resolved = path.isSymbolicLink() ? path.getLinkedTarget() : path;
    return juce::Result::ok();
}

juce::Result replaceFileContents (const juce::File& target, const void* data, size_t numBytes)
{
    juce::File resolved;
    resolveSymbolicLinks (target, resolved);
    const auto temporary = resolved.getSiblingFile (temporaryNameStem (resolved) + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()));

    if (temporary.exists())
        return juce::Result::fail ("Cannot make a file beside " + resolved.getFullPathName());

    if (! writeWhole (temporary, data, numBytes))
    {
        temporary.deleteFile();
        return juce::Result::fail ("Cannot write " + temporary.getFullPathName());
    }

    // The system's own rename: it takes any folder name, moves over the target in one step, and
    // returns once the move is on the disk.
    if (MoveFileExW (temporary.getFullPathName().toWideCharPointer(), resolved.getFullPathName().toWideCharPointer(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
        == 0)
    {
        temporary.deleteFile();
        return juce::Result::fail ("Cannot replace " + resolved.getFullPathName());
    }

    return juce::Result::ok();
}
#endif
}
