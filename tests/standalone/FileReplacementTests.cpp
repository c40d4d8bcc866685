/*
 * Checks that replaceFileContents swaps a file's contents whole or leaves the old file as it was.
 * Each fixture makes a folder of its own holding one target with known old contents; a test then
 * arranges a mode, a link, a limit or a long name, calls the replacement, and looks at the
 * contents, the permissions and the number of entries left in the folder. That count matters
 * throughout, as a temporary file left behind would raise it. The Linux and BSD half works with
 * modes, signals and mounts, the Windows half with access lists, long paths and open handles. The
 * Windows half also checks that systemPathOf and fileFromSystemPath undo each other.
 */
#include "FileReplacement.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#if JUCE_LINUX || JUCE_BSD
 #include <csignal>
 #include <dirent.h>
 #include <fcntl.h>
 #include <sched.h>
 #include <sys/mount.h>
 #include <sys/resource.h>
 #include <sys/stat.h>
 #include <sys/wait.h>
 #include <unistd.h>
#endif

using namespace kestrix;

#if JUCE_LINUX || JUCE_BSD
namespace
{
// A fresh fixture is built for each test, so every test starts with a folder that holds the target
// and nothing else.
struct Folder : testing::Test
{
    // This picks an unused path and creates nothing there; SetUp makes the folder at that path.
    juce::TemporaryFile folder;
    juce::File target;
    const std::string oldContents = "the old contents";
    // 65536 bytes, chosen against the tests below: far more than the 1024-byte file size limit and
    // the 16k file system allow, while the old contents fit in both.
    const std::string newContents = std::string (64 << 10, 'n');

    void SetUp() override
    {
        ASSERT_TRUE (folder.getFile().createDirectory());
        target = folder.getFile().getChildFile ("state.kestrix");
        ASSERT_TRUE (target.replaceWithText (oldContents));
    }

    void TearDown() override { folder.getFile().deleteRecursively(); }

    // Hidden files, such as a temporary file left behind, count.
    int numFilesInFolder() const { return folder.getFile().getNumberOfChildFiles (juce::File::findFilesAndDirectories); }

    juce::Result replaceWithNewContents() const { return replaceFileContents (target, newContents.data(), newContents.size()); }
};

// The written file's mode, or -1.
int modeOf (const juce::File& file)
{
    // stat follows links, so a link gives the mode of the file it names. The mask 07777 drops the
    // file type and keeps the permission, set-id and sticky bits.
    struct stat status
    {};
    return ::stat (file.getFullPathName().toRawUTF8(), &status) == 0 ? (int) (status.st_mode & 07777) : -1;
}

/** A write over the file size limit fails as on a full disk; SIGXFSZ, which would end the
    process, is ignored meanwhile. */
struct FileSizeLimit
{
    // The signal is ignored before the limit drops, so no write can meet the limit while SIGXFSZ
    // still ends the process.
    explicit FileSizeLimit (rlim_t limit)
    {
        ::getrlimit (RLIMIT_FSIZE, &previous);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit limited = previous;
        // Lowering the soft limit alone leaves the hard one where it was, so the destructor may
        // raise it again without privileges.
        limited.rlim_cur = limit;
        ::setrlimit (RLIMIT_FSIZE, &limited);
    }

    ~FileSizeLimit()
    {
        ::setrlimit (RLIMIT_FSIZE, &previous);
        // The handler comes back after the limit is lifted, the reverse of the constructor's order
        // and for the same reason.
        std::signal (SIGXFSZ, previousHandler);
    }

    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
};
}

TEST_F (Folder, ReplacesTheFileWholeAndKeepsItsMode)
{
    // Under a usual umask of 022 a new file would get 0644, so 0640 afterwards shows that the mode
    // was carried over from the old file.
    ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), 0640), 0);

    ASSERT_TRUE (replaceWithNewContents().wasOk());
    EXPECT_EQ (target.loadFileAsString().toStdString(), newContents);
    EXPECT_EQ (modeOf (target), 0640);
    EXPECT_EQ (numFilesInFolder(), 1);
}

TEST_F (Folder, ANewFileGetsTheModeNewFilesGet)
{
    // A new file asks for 0666, and the mask 027 takes away group write and all access for others:
    // 0666 & ~027 is 0640.
    const auto previousMask = ::umask (027);
    target.deleteFile();
    // The result is held until the mask is restored, since a failing ASSERT would leave the test
    // with the process's umask still changed.
    const auto result = replaceWithNewContents();
    ::umask (previousMask);

    ASSERT_TRUE (result.wasOk());
    EXPECT_EQ (modeOf (target), 0640);
}

TEST_F (Folder, AFailedWriteLeavesTheOldFileAndSaysWhy)
{
    // The limit lasts until the test ends. It holds back writing alone, so the old file can still
    // be read for the checks.
    const FileSizeLimit limit (1024);
    const auto result = replaceWithNewContents();

    EXPECT_TRUE (result.failed());
    // The system's text for a write over the limit is "File too large", so the message has to
    // carry the system's own reason.
    EXPECT_TRUE (result.getErrorMessage().contains ("too large")) << result.getErrorMessage();
    EXPECT_EQ (target.loadFileAsString().toStdString(), oldContents);
    EXPECT_EQ (numFilesInFolder(), 1);
}

TEST_F (Folder, AFullDiskLeavesTheOldFileAndSaysWhy)
{
    // A small file system of its own, in a mount namespace of a child process's own.
    const auto disk = folder.getFile().getChildFile ("disk");
    ASSERT_TRUE (disk.createDirectory());
    // An exit status apart from the child's two verdicts, 0 and 1, so that a refused mount is told
    // from a failed check.
    constexpr int skipped = 77;
    const auto child = ::fork();
    ASSERT_GE (child, 0);

    // The child leaves by _exit on every path: it must not run the fixture's TearDown, which would
    // delete the folder under the parent, nor go on to other tests.
    if (child == 0)
    {
        // Making the mounts private first keeps the new one from spreading to the parent's
        // namespace. The file system goes when the child, the namespace's one process, ends, so
        // nothing has to be unmounted.
        if (::unshare (CLONE_NEWNS) != 0 || ::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount ("tmpfs", disk.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=16k") != 0)
            ::_exit (skipped);

        const auto onDisk = disk.getChildFile ("state.kestrix");
        const auto written = onDisk.replaceWithText (oldContents);
        const auto result = replaceFileContents (onDisk, newContents.data(), newContents.size());
        const auto kept = onDisk.loadFileAsString().toStdString() == oldContents;
        // Counted on the small disk itself, where a partly written temporary file would be the
        // second entry.
        const auto alone = disk.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 1;
        ::_exit (written && result.failed() && result.getErrorMessage().contains ("space") && kept && alone ? 0 : 1);
    }

    int status = 0;
    // Waiting here also keeps TearDown from removing the folder while the child still works in it.
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    // The exit status means something only for a child that exited by itself, so this comes before
    // WEXITSTATUS.
    ASSERT_TRUE (WIFEXITED (status));

    if (WEXITSTATUS (status) == skipped)
        GTEST_SKIP() << "no file system of its own could be mounted here";

    EXPECT_EQ (WEXITSTATUS (status), 0);
}

TEST_F (Folder, ALinkStaysALinkAndTheFileItNamesIsReplaced)
{
    const auto dotfiles = folder.getFile().getChildFile ("dotfiles");
    ASSERT_TRUE (dotfiles.createDirectory());
    const auto linkedTo = dotfiles.getChildFile ("state.kestrix");
    // Moving the target away frees its path for the link made below.
    ASSERT_TRUE (target.moveFileTo (linkedTo));
    ASSERT_EQ (::chmod (linkedTo.getFullPathName().toRawUTF8(), 0600), 0);

    // A link to a link, the first relative.
    const auto middle = folder.getFile().getChildFile ("middle");
    ASSERT_EQ (::symlink (linkedTo.getFullPathName().toRawUTF8(), middle.getFullPathName().toRawUTF8()), 0);
    // The chain is now target, middle, dotfiles/state.kestrix. A relative link is resolved from
    // the folder it lies in, so "middle" needs no path.
    ASSERT_EQ (::symlink ("middle", target.getFullPathName().toRawUTF8()), 0);

    ASSERT_TRUE (replaceWithNewContents().wasOk());
    // Replacing by a plain rename over the given path would turn the first link into a file; both
    // have to survive.
    EXPECT_TRUE (target.isSymbolicLink());
    EXPECT_TRUE (middle.isSymbolicLink());
    EXPECT_EQ (linkedTo.loadFileAsString().toStdString(), newContents);
    EXPECT_EQ (modeOf (linkedTo), 0600);
}

TEST_F (Folder, ARelativeLinkInALinkedFolderLeadsFromWhereThatFolderReallyIs)
{
    // A link's ".." leads from the folder it really lies in, not from the path that named it.
    const auto inner = folder.getFile().getChildFile ("real").getChildFile ("inner");
    ASSERT_TRUE (inner.createDirectory());
    const auto linkedFolder = folder.getFile().getChildFile ("config");
    ASSERT_EQ (::symlink (inner.getFullPathName().toRawUTF8(), linkedFolder.getFullPathName().toRawUTF8()), 0);

    const auto linkedTo = inner.getParentDirectory().getChildFile ("state.kestrix");
    ASSERT_TRUE (linkedTo.replaceWithText ("what the link names"));
    const auto link = linkedFolder.getChildFile ("state.kestrix");
    // The link is config/state.kestrix and config leads to real/inner, so ".." is real and the
    // file is real/state.kestrix. Worked out from the text of the path, it would be the fixture's
    // own state.kestrix.
    ASSERT_EQ (::symlink ("../state.kestrix", link.getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (link.loadFileAsString(), "what the link names");

    ASSERT_TRUE (replaceFileContents (link, "new", 3).wasOk());
    EXPECT_EQ (linkedTo.loadFileAsString(), "new");
    // The file that the wrong reading of ".." would have hit still holds its old contents.
    EXPECT_EQ (target.loadFileAsString().toStdString(), oldContents);
    EXPECT_TRUE (link.isSymbolicLink());
}

TEST_F (Folder, AFileWithTheLongestNameThereCanBeIsReplaced)
{
    // The limit counts bytes, not characters, and depends on the file system that holds the
    // folder.
    const auto longestName = (int) ::pathconf (folder.getFile().getFullPathName().toRawUTF8(), _PC_NAME_MAX);
    ASSERT_GT (longestName, 0);

    for (const auto* character : { "n", "\u00e9" })
    {
        // With a limit of 255, the one-byte "n" is repeated 255 times and the two-byte character
        // 127 times, which makes 254 bytes.
        const auto name = juce::String::repeatedString (juce::CharPointer_UTF8 (character), longestName / (int) std::strlen (character));
        target = folder.getFile().getChildFile (name);

        // Written in place: the framework's own replacement makes a longer name beside it.
        ASSERT_TRUE (juce::FileOutputStream (target).writeText (oldContents, false, false, nullptr)) << character;

        EXPECT_TRUE (replaceFileContents (target, "new", 3).wasOk()) << character;
        EXPECT_EQ (target.loadFileAsString(), "new") << character;
    }

    // The fixture's own state.kestrix and the two long-named files; a temporary file would be a
    // fourth.
    EXPECT_EQ (numFilesInFolder(), 3);
}

TEST_F (Folder, AFileKeptFromOthersIsNeverOpenToThemWhileItIsWritten)
{
    // Another user who opens the new file while it is written reads it for as long as they keep
    // it open, whatever mode it gets afterwards.
    ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), 0600), 0);
    // Under this mask a file created with the usual 0666 would be 0644 and so readable by others,
    // unless the replacement asks for less from the start.
    const auto previousMask = ::umask (022);
    std::atomic<bool> writing { true };
    std::atomic<int> numSeen { 0 }, numOpenToOthers { 0 };

    // The watcher lists the folder over and over while the main thread writes; the two share just
    // the three atomics.
    std::thread watcher ([&] {
        const auto path = folder.getFile().getFullPathName().toStdString();

        while (writing)
        {
            auto* entries = ::opendir (path.c_str());

            // A folder that could not be opened gives no entry, so the loop body is skipped and
            // the outer loop tries again.
            while (auto* entry = entries != nullptr ? ::readdir (entries) : nullptr)
            {
                struct stat status
                {};

                // A hidden name is taken for the temporary file, since the target's has no leading
                // dot. The file may be renamed between the listing and fstatat, which then fails,
                // and the entry is not counted.
                if (entry->d_name[0] == '.' && std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0
                    && ::fstatat (::dirfd (entries), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0)
                {
                    ++numSeen;
                    numOpenToOthers += (status.st_mode & 077) != 0 ? 1 : 0;
                }
            }

            if (entries != nullptr)
                ::closedir (entries);
        }
    });

    // Until the watcher has seen a write under way at least once.
    const std::string contents (8 << 20, 'p');

    // Each write is 8 MiB long to give the watcher time to catch it. The loop stops at the first
    // sighting and gives up after 1000 writes.
    for (int i = 0; i < 1000 && numSeen == 0; ++i)
        EXPECT_TRUE (replaceFileContents (target, contents.data(), contents.size()).wasOk());

    // The flag has to be cleared before the join, which would otherwise wait for a loop that does
    // not end.
    writing = false;
    watcher.join();
    ::umask (previousMask);

    // Without one sighting, the zero below would prove nothing.
    ASSERT_GT (numSeen.load(), 0);
    EXPECT_EQ (numOpenToOthers.load(), 0);
    EXPECT_EQ (modeOf (target), 0600);
}

TEST_F (Folder, ALinkInACircleOrAFolderIsNeitherFollowedNorReplaced)
{
    const auto circle = folder.getFile().getChildFile ("circle");
    // The link names itself, so following it leads nowhere and the system refuses to open it.
    ASSERT_EQ (::symlink ("circle", circle.getFullPathName().toRawUTF8()), 0);
    EXPECT_TRUE (replaceFileContents (circle, "x", 1).failed());
    EXPECT_TRUE (circle.isSymbolicLink());

    const auto aFolder = folder.getFile().getChildFile ("a folder");
    ASSERT_TRUE (aFolder.createDirectory());
    EXPECT_TRUE (replaceFileContents (aFolder, "x", 1).failed());
    EXPECT_TRUE (aFolder.isDirectory());
}
#endif

#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
 #include <aclapi.h>
 #include <sddl.h>

namespace
{
struct WindowsFolder : testing::Test
{
    juce::TemporaryFile folder;
    juce::File target;

    void SetUp() override
    {
        ASSERT_TRUE (folder.getFile().createDirectory());
        target = folder.getFile().getChildFile ("state.kestrix");
        ASSERT_TRUE (target.replaceWithText ("the old contents"));
    }

    void TearDown() override { folder.getFile().deleteRecursively(); }

    int numFilesInFolder() const { return folder.getFile().getNumberOfChildFiles (juce::File::findFilesAndDirectories); }
};

// The file's access list in the system's own notation, or nothing.
std::string accessListOf (const juce::File& file)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL accessList = nullptr;
    wchar_t* text = nullptr;

    // The access list points into the descriptor, so the descriptor is what gets freed, once the
    // text has been made from it. On failure the pointers stay null, which LocalFree accepts.
    if (GetNamedSecurityInfoW (systemPathOf (file).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &accessList, nullptr,
                               &descriptor)
            != ERROR_SUCCESS
        || ConvertSecurityDescriptorToStringSecurityDescriptorW (descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr) == 0)
        text = nullptr;

    const auto result = text != nullptr ? juce::String (text).toStdString() : std::string();
    LocalFree (text);
    LocalFree (descriptor);
    return result;
}

// The user running the test, as the access lists name users.
juce::String currentUser()
{
    HANDLE token = nullptr;
    // GetTokenInformation puts the user's SID into the same buffer, behind the structure that
    // points to it, so the buffer is larger than a TOKEN_USER and aligned for one.
    alignas (TOKEN_USER) char user[256] {};
    DWORD length = 0;
    wchar_t* text = nullptr;

    if (OpenProcessToken (GetCurrentProcess(), TOKEN_QUERY, &token) == 0)
        return {};

    if (GetTokenInformation (token, TokenUser, user, sizeof (user), &length) != 0)
        ConvertSidToStringSidW (reinterpret_cast<TOKEN_USER*> (user)->User.Sid, &text);

    CloseHandle (token);
    // The string copies the text before the system's buffer is freed.
    const juce::String sid (text != nullptr ? text : L"");
    LocalFree (text);
    return sid;
}

bool giveAccessList (const juce::File& file, const juce::String& notation)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;

    if (ConvertStringSecurityDescriptorToSecurityDescriptorW (notation.toWideCharPointer(), SDDL_REVISION_1, &descriptor, nullptr) == 0)
        return false;

    const auto given = SetFileSecurityW (systemPathOf (file).c_str(), DACL_SECURITY_INFORMATION, descriptor) != 0;
    LocalFree (descriptor);
    return given;
}
}

TEST_F (WindowsFolder, ReplacesTheFileWholeAndKeepsItsAccessList)
{
    // Kept from everyone but the system and the user, unlike the folder's files.
    ASSERT_TRUE (giveAccessList (target, "D:P(A;;FA;;;SY)(A;;FA;;;" + currentUser() + ")"));
    const auto before = accessListOf (target);
    // WD stands for Everyone in this notation. The list has to lack it before the replacement, or
    // the comparison afterwards would show little.
    ASSERT_EQ (before.find (";WD)"), std::string::npos) << before;

    ASSERT_TRUE (replaceFileContents (target, "new", 3).wasOk());
    EXPECT_EQ (target.loadFileAsString(), "new");
    EXPECT_EQ (accessListOf (target), before);
    EXPECT_EQ (numFilesInFolder(), 1);
}

TEST_F (WindowsFolder, AFileWhosePathIsAsLongAsWindowsTakesIsReplaced)
{
    // The temporary name beside it is longer than the target's: the long form of the path takes it.
    auto deep = folder.getFile();

    // MAX_PATH is 260, so folders are added, seven characters each, until the path has at least
    // 220.
    while (deep.getFullPathName().length() < MAX_PATH - 40)
        deep = deep.getChildFile ("folder");

    ASSERT_TRUE (deep.createDirectory());
    // One character goes to the separator and one to the closing zero: a folder path of 222 gets a
    // name of 36, and 222 + 1 + 36 is 259.
    const auto longest = deep.getChildFile (juce::String::repeatedString ("n", MAX_PATH - 2 - deep.getFullPathName().length()));
    ASSERT_EQ (longest.getFullPathName().length(), MAX_PATH - 1);
    ASSERT_TRUE (longest.replaceWithText ("old"));

    const auto result = replaceFileContents (longest, "new", 3);
    EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ (longest.loadFileAsString(), "new");
    EXPECT_EQ (deep.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST (SystemPaths, DrivesAndSharesTakeTheLongFormAndComeBack)
{
    // A drive path just gains the long-form prefix, while a share trades its two leading
    // backslashes for the prefix and "UNC\".
    const std::vector<std::pair<const char*, const char*>> paths {
        { "C:\\Users\\Jo\\Kestrix.settings", "\\\\?\\C:\\Users\\Jo\\Kestrix.settings" },
        { "\\\\server\\share\\Kestrix.settings", "\\\\?\\UNC\\server\\share\\Kestrix.settings" },
    };

    for (const auto& [path, longForm] : paths)
    {
        EXPECT_EQ (juce::String (systemPathOf (juce::File (path)).c_str()), longForm);
        EXPECT_EQ (fileFromSystemPath (longForm), juce::File (path)) << longForm;
    }

    // A volume mounted without a drive letter has no path the framework's file can name.
    EXPECT_EQ (fileFromSystemPath ("\\\\?\\Volume{1b3b4a5c-0000-0000-0000-100000000000}\\x"), juce::File());
}

namespace
{
bool makeLink (const juce::File& link, const juce::File& linkedTo)
{
    // Wine 8 says it made the link and makes none; Windows makes one for an administrator or in developer mode.
    CreateSymbolicLinkW (systemPathOf (link).c_str(), systemPathOf (linkedTo).c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    // The link on disk is the answer, not the call's return value.
    return link.isSymbolicLink();
}
}

TEST_F (WindowsFolder, ALinkStaysALinkWhileItsFileIsHeldOpenAndALinkToNothingIsNotWritten)
{
    const auto link = folder.getFile().getChildFile ("link.kestrix");

    if (! makeLink (link, target))
        GTEST_SKIP() << "no symbolic link can be made here";

    // The framework's own following opens the file to read, which a writer's sharing refuses.
    const ScopedSystemHandle heldOpen (CreateFileW (systemPathOf (target).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                    nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE (heldOpen.isOpen());

    const auto written = replaceFileContents (link, "new", 3);
    EXPECT_TRUE (written.wasOk()) << written.getErrorMessage();
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_EQ (target.loadFileAsString(), "new");

    const auto toNothing = folder.getFile().getChildFile ("to nothing.kestrix");
    // The named file does not exist, so there is nothing to replace, and writing anyway would put
    // a plain file where the link is.
    ASSERT_TRUE (makeLink (toNothing, folder.getFile().getChildFile ("missing")));
    EXPECT_TRUE (replaceFileContents (toNothing, "x", 1).failed());
    EXPECT_TRUE (toNothing.isSymbolicLink());
}

TEST (LinuxLinkUnderWine, IsFollowedToTheFileItNames)
{
    // A folder that the test run made on the Linux side, with a link in it (tests/standalone/CMakeLists.txt).
    const auto* folder = std::getenv ("KESTRIX_LINKED_FOLDER");

    if (folder == nullptr)
        GTEST_SKIP() << "no Linux link made for this run";

    const juce::File linked (folder);
    const auto link = linked.getChildFile ("link.kestrix");
    // A wrong starting state would show here rather than as a failed replacement.
    ASSERT_EQ (link.loadFileAsString(), "old");

    const auto written = replaceFileContents (link, "new", 3);
    EXPECT_TRUE (written.wasOk()) << written.getErrorMessage();
    // Had the link been replaced by a plain file, the file it names would hold the old contents.
    EXPECT_EQ (linked.getChildFile ("state.kestrix").loadFileAsString(), "new");
}
#endif
