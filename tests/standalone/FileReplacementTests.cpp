/*
 * Runs replaceFileContents against a real folder, on Linux and BSD only, and checks what is left
 * on disk afterwards. The fixture gives each test a fresh folder holding one file with known
 * contents; a test replaces a file there and then compares contents, mode bits, links and the
 * number of entries, which shows up a temporary file left behind. Failing writes are provoked for
 * real, by a file size limit on the process and by a tiny file system mounted in a child. The
 * umask, the limit and the signal handler belong to the whole process, so each test that changes
 * them puts them back.
 */
#include "FileReplacement.h"

#include <gtest/gtest.h>

#include <atomic>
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
struct Folder : testing::Test
{
    // TemporaryFile only picks an unused name. SetUp makes a folder there, and TearDown must empty
    // it, since deleting a folder the plain way works only when nothing is in it.
    juce::TemporaryFile folder;
    juce::File target;
    const std::string oldContents = "the old contents";
    // 65,536 bytes, more than both the 1,024-byte limit and the 16 KiB disk used below, so that
    // neither can take the new contents whole.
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
    // The mask drops the file type bits: a plain file's 0100640 becomes 0640. stat follows links,
    // so for a link this is the mode of the file it leads to.
    struct stat status
    {};
    return ::stat (file.getFullPathName().toRawUTF8(), &status) == 0 ? (int) (status.st_mode & 07777) : -1;
}

/** A write over the file size limit fails as on a full disk; SIGXFSZ, which would end the
    process, is ignored meanwhile. */
struct FileSizeLimit
{
    explicit FileSizeLimit (rlim_t limit)
    {
        ::getrlimit (RLIMIT_FSIZE, &previous);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit limited = previous;
        // Only the soft limit is lowered. The hard limit stays as it was, so the destructor can
        // raise the soft one again without privileges.
        limited.rlim_cur = limit;
        ::setrlimit (RLIMIT_FSIZE, &limited);
    }

    ~FileSizeLimit()
    {
        ::setrlimit (RLIMIT_FSIZE, &previous);
        // Restored after the limit is lifted, so that no write can meet the limit while the signal
        // would still end the process.
        std::signal (SIGXFSZ, previousHandler);
    }

    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
};
}

TEST_F (Folder, ReplacesTheFileWholeAndKeepsItsMode)
{
    ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), 0640), 0);

    ASSERT_TRUE (replaceWithNewContents().wasOk());
    EXPECT_EQ (target.loadFileAsString().toStdString(), newContents);
    EXPECT_EQ (modeOf (target), 0640);
    EXPECT_EQ (numFilesInFolder(), 1);
}

TEST_F (Folder, ANewFileGetsTheModeNewFilesGet)
{
    const auto previousMask = ::umask (027);
    target.deleteFile();
    // New files ask for 0666, and a umask of 027 leaves 0640 of it. The mask is put back before
    // the first ASSERT, which would return early and leave it set for later tests.
    const auto result = replaceWithNewContents();
    ::umask (previousMask);

    ASSERT_TRUE (result.wasOk());
    EXPECT_EQ (modeOf (target), 0640);
}

TEST_F (Folder, AFailedWriteLeavesTheOldFileAndSaysWhy)
{
    const FileSizeLimit limit (1024);
    const auto result = replaceWithNewContents();

    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains ("too large")) << result.getErrorMessage();
    EXPECT_EQ (target.loadFileAsString().toStdString(), oldContents);
    EXPECT_EQ (numFilesInFolder(), 1);
}

TEST_F (Folder, AFullDiskLeavesTheOldFileAndSaysWhy)
{
    // A small file system of its own, in a mount namespace of a child process's own.
    const auto disk = folder.getFile().getChildFile ("disk");
    ASSERT_TRUE (disk.createDirectory());
    // An exit status apart from the child's 0 for success and 1 for failure, so that a missing
    // privilege to mount is reported as a skip.
    constexpr int skipped = 77;
    const auto child = ::fork();
    ASSERT_GE (child, 0);

    if (child == 0)
    {
        // Making every mount private first keeps the new one from spreading to the parent's
        // namespace; it goes when the child ends. The child leaves through _exit on every path, so
        // it never runs TearDown on the folder it shares with its parent.
        if (::unshare (CLONE_NEWNS) != 0 || ::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount ("tmpfs", disk.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=16k") != 0)
            ::_exit (skipped);

        const auto onDisk = disk.getChildFile ("state.kestrix");
        const auto written = onDisk.replaceWithText (oldContents);
        const auto result = replaceFileContents (onDisk, newContents.data(), newContents.size());
        const auto kept = onDisk.loadFileAsString().toStdString() == oldContents;
        const auto alone = disk.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 1;
        ::_exit (written && result.failed() && result.getErrorMessage().contains ("space") && kept && alone ? 0 : 1);
    }

    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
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
    ASSERT_TRUE (target.moveFileTo (linkedTo));
    ASSERT_EQ (::chmod (linkedTo.getFullPathName().toRawUTF8(), 0600), 0);

    // A link to a link, the first relative.
    const auto middle = folder.getFile().getChildFile ("middle");
    ASSERT_EQ (::symlink (linkedTo.getFullPathName().toRawUTF8(), middle.getFullPathName().toRawUTF8()), 0);
    // The system resolves "middle" from the folder the link lies in, not from the working
    // directory.
    ASSERT_EQ (::symlink ("middle", target.getFullPathName().toRawUTF8()), 0);

    ASSERT_TRUE (replaceWithNewContents().wasOk());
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
    // The link really lies in real/inner, so ".." leads to real/state.kestrix. Taken from the text
    // of its path, config/../state.kestrix would be the fixture's own target, which is why that
    // file is checked to be unchanged below.
    ASSERT_EQ (::symlink ("../state.kestrix", link.getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (link.loadFileAsString(), "what the link names");

    ASSERT_TRUE (replaceFileContents (link, "new", 3).wasOk());
    EXPECT_EQ (linkedTo.loadFileAsString(), "new");
    EXPECT_EQ (target.loadFileAsString().toStdString(), oldContents);
    EXPECT_TRUE (link.isSymbolicLink());
}

TEST_F (Folder, AFileWithTheLongestNameThereCanBeIsReplaced)
{
    const auto longestName = (int) ::pathconf (folder.getFile().getFullPathName().toRawUTF8(), _PC_NAME_MAX);
    ASSERT_GT (longestName, 0);

    // The limit counts bytes. With a limit of 255, "n" gives 255 characters, while the two-byte
    // "é" gives 255 / 2 = 127 characters in 254 bytes. A temporary name made by adding to either
    // would be too long.
    for (const auto* character : { "n", "\u00e9" })
    {
        const auto name = juce::String::repeatedString (juce::CharPointer_UTF8 (character), longestName / (int) std::strlen (character));
        target = folder.getFile().getChildFile (name);

        // Written in place: the framework's own replacement makes a longer name beside it.
        ASSERT_TRUE (juce::FileOutputStream (target).writeText (oldContents, false, false, nullptr)) << character;

        EXPECT_TRUE (replaceFileContents (target, "new", 3).wasOk()) << character;
        EXPECT_EQ (target.loadFileAsString(), "new") << character;
    }

    // The fixture's first file and the two long names, with no temporary file beside them.
    EXPECT_EQ (numFilesInFolder(), 3);
}

TEST_F (Folder, AFileKeptFromOthersIsNeverOpenToThemWhileItIsWritten)
{
    // Another user who opens the new file while it is written reads it for as long as they keep
    // it open, whatever mode it gets afterwards.
    ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), 0600), 0);
    const auto previousMask = ::umask (022);
    std::atomic<bool> writing { true };
    std::atomic<int> numSeen { 0 }, numOpenToOthers { 0 };

    std::thread watcher ([&] {
        const auto path = folder.getFile().getFullPathName().toStdString();

        while (writing)
        {
            auto* entries = ::opendir (path.c_str());

            while (auto* entry = entries != nullptr ? ::readdir (entries) : nullptr)
            {
                struct stat status
                {};

                // Files being written are recognised by their leading dot, which the target's name
                // lacks. One renamed between readdir and fstatat fails the latter and is not
                // counted.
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

    // EXPECT rather than ASSERT, as an early return would destroy a thread not yet joined and end
    // the process. The 8 MiB contents make each write last long enough to be seen, and 1,000 tries
    // bound the wait.
    for (int i = 0; i < 1000 && numSeen == 0; ++i)
        EXPECT_TRUE (replaceFileContents (target, contents.data(), contents.size()).wasOk());

    writing = false;
    watcher.join();
    ::umask (previousMask);

    ASSERT_GT (numSeen.load(), 0);
    EXPECT_EQ (numOpenToOthers.load(), 0);
    EXPECT_EQ (modeOf (target), 0600);
}

TEST_F (Folder, ALinkInACircleOrAFolderIsNeitherFollowedNorReplaced)
{
    const auto circle = folder.getFile().getChildFile ("circle");
    // The link names itself, so following it never reaches a file.
    ASSERT_EQ (::symlink ("circle", circle.getFullPathName().toRawUTF8()), 0);
    EXPECT_TRUE (replaceFileContents (circle, "x", 1).failed());
    EXPECT_TRUE (circle.isSymbolicLink());

    const auto aFolder = folder.getFile().getChildFile ("a folder");
    ASSERT_TRUE (aFolder.createDirectory());
    EXPECT_TRUE (replaceFileContents (aFolder, "x", 1).failed());
    EXPECT_TRUE (aFolder.isDirectory());
}
#endif
