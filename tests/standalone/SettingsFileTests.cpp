/*
 * Checks how the standalone application finds, reads, filters and saves its settings. Most tests
 * put a file in a folder of their own, open it with openStandaloneSettings, change a value, save,
 * and then look at what is on disk. The framework's juce::PropertiesFile serves as the independent
 * writer and reader to compare with, as both sides name the same file. Other tests hand values
 * straight to removeUnsafeSettings, restore a stored state into a new processor, read state files
 * with readStateFile, or set environment variables for standaloneSettingsFolder. Failing reads and
 * saves are judged by three things together: the result of save, the messages given to the
 * callback, and the files left in the folder.
 */
#include "StandaloneSettings.h"
#include "StrictXml.h"
#include "support/StateDocuments.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <future>
#include <optional>
#include <thread>
#include <tuple>

#if JUCE_LINUX || JUCE_BSD
 #include <fcntl.h>
 #include <pwd.h>
 #include <sys/file.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

#if JUCE_WINDOWS
 #include "FileReplacement.h"
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#endif

using namespace kestrix;

namespace
{
/** The framework's options for a settings file named as the application's, in that folder:
    the framework's own writer writes it so. */
juce::PropertiesFile::Options frameworkOptionsIn (const juce::File& folder)
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Kestrix";
    options.filenameSuffix = ".settings";
    // An absolute path as the folder name takes the place of the framework's usual settings
    // folder, which keeps the tests out of the user's own.
    options.folderName = folder.getFullPathName();
    return options;
}

/** The application's settings file, in a folder of the test's own. */
struct SettingsFolder : testing::Test
{
    juce::TemporaryFile folder;
    juce::PropertiesFile::Options options;
    juce::File settingsFile;

    void SetUp() override
    {
        ASSERT_TRUE (folder.getFile().createDirectory());
        options = frameworkOptionsIn (folder.getFile());
        settingsFile = standaloneSettingsFile (folder.getFile());
        // The tests write with one side and read with the other, which works only while both give
        // the same path.
        ASSERT_EQ (settingsFile, options.getDefaultFile());
    }

    void TearDown() override
    {
        folder.getFile().deleteRecursively();
    }

    // Hidden names are listed too. The result is sorted because a folder is listed in no fixed
    // order.
    std::vector<std::string> namesInFolder() const
    {
        std::vector<std::string> names;

        for (const auto& file : folder.getFile().findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.push_back (file.getFileName().toStdString());

        std::sort (names.begin(), names.end());
        return names;
    }

    std::vector<std::string> onlyTheSettingsFile() const
    {
        return { settingsFile.getFileName().toStdString() };
    }

    // A failing ASSERT leaves this helper but not the test that called it. The length comes from
    // strlen, so contents with zero bytes in them have to be written with replaceWithData
    // directly.
    static void write (const juce::File& file, const char* contents)
    {
        ASSERT_TRUE (file.replaceWithData (contents, std::strlen (contents)));
    }
};

// A document type: a file the strict reader refuses.
constexpr auto unloadableSettings = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE PROPERTIES>\n"
                                    "<PROPERTIES><VALUE name=\"windowX\" val=\"30\"/></PROPERTIES>\n";

// The same value as in the file above without the document type, so that a test using both shows
// the effect of that line alone.
constexpr auto goodSettings = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<PROPERTIES><VALUE name=\"windowX\" val=\"30\"/></PROPERTIES>\n";
}

TEST_F (SettingsFolder, AnUnloadableFileStartsEmptyAndStaysWhereItWas)
{
    write (settingsFile, unloadableSettings);

    const auto settings = openStandaloneSettings (settingsFile);

    EXPECT_TRUE (settings->getAllProperties().getAllKeys().isEmpty());
    // Opening alone neither moves nor rewrites the refused file.
    EXPECT_EQ (settingsFile.loadFileAsString().toStdString(), unloadableSettings);
    EXPECT_EQ (namesInFolder(), onlyTheSettingsFile());
}

TEST_F (SettingsFolder, AFileSetAsideByAnEarlierRunNeverComesBack)
{
    // The user deleted the settings file to reset them; what an earlier run set aside stays aside.
    for (const auto* contents : { unloadableSettings, goodSettings })
    {
        SCOPED_TRACE (contents);
        settingsFile.deleteFile();
        // Both contents are tried under this name: one the reader would refuse and one it would
        // accept. Neither may come back.
        const auto setAside = settingsFile.getSiblingFile (settingsFile.getFileName() + ".unread");
        write (setAside, contents);

        const auto settings = openStandaloneSettings (settingsFile);
        // There is no settings file at this point, so a value here could have come from nowhere
        // but the file set aside.
        EXPECT_EQ (settings->getValue ("windowX").toStdString(), "");

        settings->setValue ("windowY", 70);
        ASSERT_TRUE (settings->save());
        // The new file must not take over the old value at the save either.
        EXPECT_FALSE (settingsFile.loadFileAsString().contains ("windowX"));
        EXPECT_EQ (setAside.loadFileAsString().toStdString(), contents);
    }
}

TEST_F (SettingsFolder, ALeftoverBesideASettingsFileNeverReplacesIt)
{
    write (settingsFile, goodSettings);
    const auto leftover = settingsFile.getSiblingFile (settingsFile.getFileName() + ".unread");
    write (leftover, unloadableSettings);

    const auto settings = openStandaloneSettings (settingsFile);

    // The good file is read although a refused one lies beside it.
    EXPECT_EQ (settings->getValue ("windowX").toStdString(), "30");
    EXPECT_EQ (settingsFile.loadFileAsString().toStdString(), goodSettings);
}

TEST_F (SettingsFolder, SettingsAreSavedOverTheirFileInAFolderOfAnyName)
{
    // A user's folder may have any name: Windows' C library takes none but its code page's, and
    // its rename moves over no file.
    for (const auto* folderName : { "plain", "J\xc3\xbcrgen \xe9\x9f\xb3\xe6\xa5\xbd" })
    {
        SCOPED_TRACE (folderName);
        // The second name has a two-byte character, a space and two three-byte characters, given
        // as UTF-8 bytes so that the source file's encoding plays no part.
        const auto userFolder = folder.getFile().getChildFile (juce::String::fromUTF8 (folderName));
        ASSERT_TRUE (userFolder.createDirectory());
        const auto file = standaloneSettingsFile (userFolder);
        write (file, goodSettings);

        {
            // These settings end with the block, so the value read after it has to come from the
            // disk.
            const auto settings = openStandaloneSettings (file);
            EXPECT_EQ (settings->getValue ("windowX").toStdString(), "30");
            settings->setValue ("windowX", 40);
            ASSERT_TRUE (settings->save());
        }

        EXPECT_EQ (openStandaloneSettings (file)->getValue ("windowX").toStdString(), "40");
    }
}

namespace
{
/** The base64 text of a state with NOTE_LENGTH at its longest and a note of noteBytes characters. */
juce::String storedLargeState (int noteBytes)
{
    // Builds the state by hand, as the processor's XML form, so that its size can go past what a
    // processor would accept.
    juce::XmlElement root ("Parameters");
    auto* param = root.createNewChildElement ("PARAM");
    param->setAttribute ("id", "NOTE_LENGTH");
    param->setAttribute ("value", 1500.0);
    root.createNewChildElement ("NOTE")->setAttribute ("text", juce::String::repeatedString ("x", noteBytes));

    juce::MemoryBlock blob;
    // This puts the framework's binary header before the XML text; the base64 text made from the
    // block is what the settings hold.
    juce::AudioProcessor::copyXmlToBinary (root, blob);
    return blob.toBase64Encoding();
}

/** The largest state a processor takes, with NOTE_LENGTH at its shortest, as the application stores it. */
juce::String storedLargestState()
{
    return blobOf (stateDocumentOfSize (maximumStateBytes)).toBase64Encoding();
}

/** NOTE_LENGTH, normalised, after the application restores the stored state at start. */
float noteLengthRestoredFrom (juce::PropertySet& settings)
{
    // The filter runs before the state is read, so a state it drops leaves an empty text, an empty
    // block, and a processor that is offered nothing to restore.
    removeUnsafeSettings (settings);

    juce::MemoryBlock blob;
    blob.fromBase64Encoding (settings.getValue ("filterState"));

    const std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    restoreState (*processor, blob);
    // The parameter is found by its position: NOTE_LENGTH is read as the first one. The value runs
    // from 0 at the shortest to 1 at the longest.
    return processor->getParameters()[0]->getValue();
}

// Large enough that a path growing faster than its input would take seconds; CTest's
// timeout catches that. Settings that large are refused.
constexpr int largeNoteBytes = 8 << 20;
// 204800 characters, used for a path and for a device type to show that long values do not push
// out the state beside them.
constexpr int longValueBytes = 200 << 10;
}

TEST_F (SettingsFolder, ASettingsFileWithTheLargestStateAndLongValuesOpensWhole)
{
    {
        // The framework's writer makes the file, and its object is gone before the application's
        // reader opens it.
        juce::PropertiesFile file (options);
        file.setValue ("filterState", storedLargestState());
        file.setValue ("lastStateFile", "/" + juce::String::repeatedString ("x", longValueBytes));
        file.setValue ("audioSetup", "<DEVICESETUP deviceType=\"" + juce::String::repeatedString ("y", longValueBytes) + "\"/>");
        ASSERT_TRUE (file.save());
    }

    const auto settings = openStandaloneSettings (settingsFile);

    // The one extra character is the leading slash.
    EXPECT_EQ (settings->getValue ("lastStateFile").length(), longValueBytes + 1);
    EXPECT_EQ (settings->getXmlValue ("audioSetup")->getStringAttribute ("deviceType").length(), longValueBytes);
    // storedLargestState sets the shortest length, so 0 shows that the state came through whole
    // and was restored.
    EXPECT_EQ (noteLengthRestoredFrom (*settings), 0.0f);
}

TEST_F (SettingsFolder, LongNonAsciiLastStateFileKeepsTheState)
{
    // The framework writes each such character as an entity; a file it wrote is read back whole.
    const auto path = "/" + juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), 1030);
    // Written as "&amp;" in the XML below, each of these is one character again once the value is
    // parsed.
    const auto deviceName = juce::String::repeatedString ("&", 600);

    {
        juce::PropertiesFile file (options);
        file.setValue ("filterState", storedLargestState());
        file.setValue ("lastStateFile", path);
        file.setValue ("audioSetup", "<DEVICESETUP audioInputDeviceName=\"" + juce::String::repeatedString ("&amp;", 600)
                                         + "\" audioOutputDeviceName=\"" + juce::String::repeatedString ("&amp;", 600) + "\"/>");
        ASSERT_TRUE (file.save());
    }

    const auto settings = openStandaloneSettings (settingsFile);

    EXPECT_EQ (settings->getValue ("lastStateFile"), path);
    // Checked before the value is used, since a setup that was dropped gives a null pointer here.
    ASSERT_NE (settings->getXmlValue ("audioSetup"), nullptr);
    EXPECT_EQ (settings->getXmlValue ("audioSetup")->getStringAttribute ("audioOutputDeviceName"), deviceName);
    EXPECT_EQ (noteLengthRestoredFrom (*settings), 0.0f);
}

TEST_F (SettingsFolder, SettingsThatLeaveNoRoomForTheLargestStateAreLeftUnread)
{
    // Base64 takes four characters for three bytes, so the largest state needs 4/3 of its size.
    // What remains of the limit is the room for everything else.
    const auto roomForTheRest = maximumSettingsBytes - (maximumStateBytes * 4) / 3;
    // The value alone fills that room, and the markup around it goes over. The file as a whole is
    // still below the maximum, which the next line makes sure of, so the refusal can only be for
    // the missing room.
    const std::string contents = "<PROPERTIES><VALUE name=\"lastStateFile\" val=\"" + std::string (roomForTheRest, 'x') + "\"/></PROPERTIES>";
    ASSERT_LT (contents.size(), maximumSettingsBytes);
    write (settingsFile, contents.c_str());

    EXPECT_TRUE (openStandaloneSettings (settingsFile)->getAllProperties().getAllKeys().isEmpty());
    // The file keeps its full size: it was left unread, not cut short or rewritten.
    EXPECT_EQ (settingsFile.getSize(), (juce::int64) contents.size());
}

namespace
{
// Lets the framework write a file in the given format, takes its bytes and deletes it, so that the
// caller's test still starts without a settings file.
std::string settingsFileStoredAs (juce::PropertiesFile::StorageFormat format, const juce::File& folder)
{
    auto options = frameworkOptionsIn (folder);
    options.storageFormat = format;

    juce::PropertiesFile file (options);
    file.setValue ("windowX", 30);
    file.save();

    juce::MemoryBlock contents;
    options.getDefaultFile().loadFileAsData (contents);
    options.getDefaultFile().deleteFile();
    // Built with an explicit length, since the binary formats hold zero bytes.
    return { static_cast<const char*> (contents.getData()), contents.getSize() };
}
}

TEST_F (SettingsFolder, BinaryAndHugeSettingsFilesAreLeftUnreadAndUntouched)
{
    const std::string huge = "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"lastStateFile\" val=\""
                           + std::string (largeNoteBytes, 'x') + "\"/></PROPERTIES>";

    const auto binary = settingsFileStoredAs (juce::PropertiesFile::storeAsBinary, folder.getFile());
    const auto compressed = settingsFileStoredAs (juce::PropertiesFile::storeAsCompressedBinary, folder.getFile());
    // The framework marks its two binary formats by these first four bytes. Checking them makes
    // sure the samples are what the test says they are.
    ASSERT_EQ (binary.substr (0, 4), "PROP");
    ASSERT_EQ (compressed.substr (0, 4), "CPRP");

    for (const auto* contents : std::initializer_list<const std::string*> { &huge, &binary, &compressed })
    {
        ASSERT_TRUE (settingsFile.replaceWithData (contents->data(), contents->size()));

        const auto settings = openStandaloneSettings (settingsFile);

        EXPECT_TRUE (settings->getAllProperties().getAllKeys().isEmpty()) << contents->substr (0, 4);
        // Equal size stands for untouched here; comparing megabytes in a failure message would be
        // of little use.
        EXPECT_EQ (settingsFile.getSize(), (juce::int64) contents->size());
    }
}

namespace
{
// Each value has its part: windowX is also in the user's file, lastStateFile is a path, windowY is
// a number the reader does not pass on, and shouldMuteInput is a plain value that may serve as a
// fallback.
constexpr auto allUsersSettings = "<PROPERTIES><VALUE name=\"windowX\" val=\"70\"/><VALUE name=\"lastStateFile\" val=\"//evil/share/x.kestrix\"/>"
                                  "<VALUE name=\"windowY\" val=\"99999999\"/><VALUE name=\"shouldMuteInput\" val=\"0\"/></PROPERTIES>";
}

#if JUCE_LINUX || JUCE_BSD
TEST_F (SettingsFolder, AllUsersFileIsFallbackForEverythingButPaths)
{
    // Only the superuser can make the system's own file.
    if (::geteuid() != 0)
        GTEST_SKIP() << "the all-users file must be the superuser's";

    const auto allUsersFile = folder.getFile().getChildFile ("all users").getChildFile (settingsFile.getFileName());
    ASSERT_TRUE (allUsersFile.getParentDirectory().createDirectory());
    write (allUsersFile, allUsersSettings);
    // Set outright so that the umask of the run plays no part: the owner, here the superuser, is
    // the only one who may write.
    ASSERT_EQ (::chmod (allUsersFile.getFullPathName().toRawUTF8(), 0644), 0);
    write (settingsFile, goodSettings);

    {
        const auto settings = openStandaloneSettings (settingsFile, allUsersFile);

        // The user's own value comes before the fallback's 70.
        EXPECT_EQ (settings->getValue ("windowX").toStdString(), "30");
        // The user's file lacks this one, so it shows that the fallback is in use at all, without
        // which the empty values below would prove nothing.
        EXPECT_EQ (settings->getValue ("shouldMuteInput").toStdString(), "0");
        EXPECT_EQ (settings->getValue ("windowY").toStdString(), "");
        // A path there could lead the file chooser to another user's share.
        EXPECT_EQ (settings->getValue ("lastStateFile").toStdString(), "");
        settings->setValue ("windowX", 40);
        ASSERT_TRUE (settings->save());
    }

    EXPECT_EQ (allUsersFile.loadFileAsString().toStdString(), allUsersSettings);
    // Values that came from the fallback are not copied into the user's file by a save.
    EXPECT_FALSE (settingsFile.loadFileAsString().contains ("shouldMuteInput"));
}
#endif

TEST_F (SettingsFolder, AnAllUsersFileThatOthersThanTheAdministratorsCouldChangeGivesNothing)
{
    const auto allUsersFile = folder.getFile().getChildFile ("all users").getChildFile (settingsFile.getFileName());
    ASSERT_TRUE (allUsersFile.getParentDirectory().createDirectory());

    // How another user could have had a hand in it.
    const std::vector<std::pair<const char*, std::function<void()>>> planted
    {
#if JUCE_LINUX || JUCE_BSD
        { "writable by all", [&] { ::chmod (allUsersFile.getFullPathName().toRawUTF8(), 0646); } },
            { "writable by its group", [&] { ::chmod (allUsersFile.getFullPathName().toRawUTF8(), 0664); } },
            { "another user's", [&] { ::chmod (allUsersFile.getFullPathName().toRawUTF8(), 0644), (void) ::chown (allUsersFile.getFullPathName().toRawUTF8(), 1000, 1000); } },
#else
        // Any file the user makes is the user's own, not the Administrators'.
        { "the user's own", [] {} },
#endif
    };

    for (const auto& [how, plant] : planted)
    {
        write (allUsersFile, allUsersSettings);
        // For "another user's" the mode is a plain 0644, so the owner alone makes the difference.
        // The chown works for the superuser; for anyone else it changes nothing, as the file
        // already belongs to a user who is no administrator.
        plant();

        const auto settings = openStandaloneSettings (settingsFile, allUsersFile);

        // The user has no settings file in this test, so a value could only come from the planted
        // one.
        EXPECT_EQ (settings->getValue ("windowX").toStdString(), "") << how;
        EXPECT_EQ (settings->getValue ("shouldMuteInput").toStdString(), "") << how;
        EXPECT_EQ (settings->getValue ("lastStateFile").toStdString(), "") << how;
        // Deleted so that the next round writes a new file instead of one that still has this
        // round's mode and owner.
        allUsersFile.deleteFile();
    }
}

TEST_F (SettingsFolder, AnAllUsersFileTheReaderRefusesGivesNoFallbackAndIsLeftAlone)
{
    const auto allUsersFile = folder.getFile().getChildFile ("all users").getChildFile (settingsFile.getFileName());
    ASSERT_TRUE (allUsersFile.getParentDirectory().createDirectory());

    // The value alone is as long as the maximum, so the markup around it takes the file over the
    // limit.
    const std::string huge = "<PROPERTIES><VALUE name=\"lastStateFile\" val=\"" + std::string (maximumSettingsBytes, 'x') + "\"/></PROPERTIES>";
    const auto binary = settingsFileStoredAs (juce::PropertiesFile::storeAsBinary, folder.getFile());

    for (const auto* contents : { &huge, &binary })
    {
        ASSERT_TRUE (allUsersFile.replaceWithData (contents->data(), contents->size()));

        const auto settings = openStandaloneSettings (settingsFile, allUsersFile);

        // Only the value lookup reaches a fallback.
        EXPECT_EQ (settings->getValue ("lastStateFile").toStdString(), "") << contents->substr (0, 4);
        // The binary file holds windowX as 30, so an empty text shows that it was not read.
        EXPECT_EQ (settings->getValue ("windowX").toStdString(), "") << contents->substr (0, 4);
        EXPECT_EQ (allUsersFile.getSize(), (juce::int64) contents->size());
    }
}

TEST_F (SettingsFolder, EntitiesInAValueAreReadWhileAnXmlValueFullOfThemIsDropped)
{
    // The framework's parser would read an XML value again, paying for every entity in it.
    const auto entities = juce::String::repeatedString ("&amp;", 40000);
    // The same 40000 entities stand twice: once in a plain attribute value and once inside an XML
    // element kept as a value. The two are treated differently.
    const auto contents = "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"lastStateFile\" val=\"" + entities + "\"/>"
                        + "<VALUE name=\"audioSetup\"><DEVICESETUP deviceType=\"" + entities + "\"/></VALUE></PROPERTIES>";
    write (settingsFile, contents.toRawUTF8());

    const auto settings = openStandaloneSettings (settingsFile);

    // Each entity became one character, so nothing was cut from the plain value.
    EXPECT_EQ (settings->getValue ("lastStateFile"), juce::String::repeatedString ("&", 40000));
    EXPECT_FALSE (settings->containsKey ("audioSetup"));
}

TEST (StoredSettings, AStoredStateNearTheLimitIsRestoredAndAHugeOneDropped)
{
    juce::PropertySet settings;
    // 122880 characters of note text, which stays within the limit; the state has the longest note
    // length, so 1 shows that it was restored.
    settings.setValue ("filterState", storedLargeState (120 << 10));
    EXPECT_EQ (noteLengthRestoredFrom (settings), 1.0f);

    // 16 MiB of note text. The filter is called directly here, because the point is that the value
    // is gone, not what a processor would do with it.
    settings.setValue ("filterState", storedLargeState (largeNoteBytes * 2));
    removeUnsafeSettings (settings);
    EXPECT_FALSE (settings.containsKey ("filterState"));
}

TEST (StoredSettings, AStoredStateWithBinaryAttributesChangesNothing)
{
    // Restored at every start: a state that threw here would stop every start.
    const std::unique_ptr<juce::AudioProcessor> fresh (createPluginFilter());
    // Taken from an untouched processor, so the test holds whatever the default is.
    const auto defaultNoteLength = fresh->getParameters()[0]->getValue();

    // In the framework's base64 form the number before the dot is the size in bytes. These texts
    // claim -1, 200000000 and 9000 bytes with little or nothing behind them.
    for (const auto* text : { "<Parameters base64:a=\"-1.\"/>", "<Parameters base64:a=\"200000000.\"/>",
                              "<Parameters><PARAM id=\"NOTE_LENGTH\" base64:value=\"9000.AAAA\"/></Parameters>" })
    {
        juce::PropertySet settings;
        settings.setValue ("filterState", blobOf (text).toBase64Encoding());
        EXPECT_EQ (noteLengthRestoredFrom (settings), defaultNoteLength) << text;
    }
}

TEST (StoredSettings, ValuesTakenForXmlReachTheFrameworkOnlyAsItsOwnWriterWritesThem)
{
    // The first is rewritten in the framework's own form, with the spare spaces and single quotes
    // gone. The undefined entity and the unfinished element are dropped. The last has angle
    // brackets inside but is a path, not XML, and stays as it is.
    const std::pair<const char*, const char*> cases[] {
        { " <DEVICESETUP  deviceType='ALSA' ></DEVICESETUP>", "<DEVICESETUP deviceType=\"ALSA\"/>" },
        { "<DEVICESETUP deviceType=\"&Z;\"/>", nullptr },
        { "<DEVICESETUP", nullptr },
        { "/home/someone/<odd> name.kestrix", "/home/someone/<odd> name.kestrix" },
    };

    for (const auto& [stored, kept] : cases)
    {
        juce::PropertySet settings;
        settings.setValue ("audioSetup", juce::String (stored));
        removeUnsafeSettings (settings);

        // Checked apart from the value, as a missing key and an empty value read the same through
        // getValue.
        EXPECT_EQ (settings.containsKey ("audioSetup"), kept != nullptr) << stored;
        EXPECT_EQ (settings.getValue ("audioSetup"), juce::String (kept != nullptr ? kept : "")) << stored;
    }
}

TEST (StoredSettings, AnAudioSetupWithMoreChannelsThanAnyDeviceGoes)
{
    // The device manager reads a channel mask a digit at a time, shifting all it read before:
    // a mask of a megabyte would hold up every start for many seconds.
    const auto setupWith = [] (const char* name, int numChannels) {
        return "<DEVICESETUP deviceType=\"ALSA\" " + juce::String (name) + "=\"" + juce::String::repeatedString ("1", numChannels) + "\"/>";
    };

    // Both sides of the limit: 4096 digits stay and 4097 go. The input and output masks are each
    // tried on both sides; the last is 524288 digits long.
    const std::tuple<juce::String, bool> cases[] {
        { setupWith ("audioDeviceInChans", 4096), true },
        { setupWith ("audioDeviceOutChans", 4096), true },
        { setupWith ("audioDeviceInChans", 4097), false },
        { setupWith ("audioDeviceOutChans", 1 << 19), false },
    };

    for (const auto& [stored, kept] : cases)
    {
        juce::PropertySet settings;
        settings.setValue ("audioSetup", stored);
        removeUnsafeSettings (settings);
        EXPECT_EQ (settings.containsKey ("audioSetup"), kept) << stored.length();
    }
}

TEST (StoredSettings, ALastStateFileLongerThanAnyPathGoes)
{
    // The framework's file tidies each ".." away by moving every part after it: a path of a
    // megabyte would hold up "Save current state..." and "Load a saved state..." for minutes.
    const auto longest = juce::String ("/") + juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), 2047);
    // The limit counts bytes: a slash and 2047 two-byte characters make 4095, which stays, and one
    // more byte makes 4096, which goes. The third path is 655360 bytes of ".." steps.
    const std::tuple<juce::String, bool> cases[] {
        { longest, true },
        { longest + "x", false },
        { juce::String::repeatedString ("/a/..", 1 << 17), false },
    };

    for (const auto& [stored, kept] : cases)
    {
        juce::PropertySet settings;
        settings.setValue ("lastStateFile", stored);
        removeUnsafeSettings (settings);
        EXPECT_EQ (settings.containsKey ("lastStateFile"), kept) << stored.getNumBytesAsUTF8();
    }
}

TEST_F (SettingsFolder, AStateFileIsReadUpToTheLargestStateAndNoFurther)
{
    const auto stateFile = folder.getFile().getChildFile ("state.kestrix");
    // Exactly as large as a state may be, so the single byte added below is enough to tip it over.
    const auto largest = blobOf (stateDocumentOfSize (maximumStateBytes));

    juce::MemoryBlock blob;
    ASSERT_TRUE (stateFile.replaceWithData (largest.getData(), largest.getSize()));
    EXPECT_EQ (readStateFile (stateFile, blob), StateFileRead::read);
    // Every byte has to come back, not just the right number of them.
    EXPECT_EQ (blob, largest);

    ASSERT_TRUE (stateFile.appendData ("x", 1));
    // A result of its own, so that a caller can tell a file that is too large from one that could
    // not be read.
    EXPECT_EQ (readStateFile (stateFile, blob), StateFileRead::tooLarge);

    EXPECT_EQ (readStateFile (folder.getFile().getChildFile ("missing"), blob), StateFileRead::unreadable);
    // A folder opens on some systems and fails at the read; either way it counts as unreadable.
    EXPECT_EQ (readStateFile (folder.getFile(), blob), StateFileRead::unreadable);

#if JUCE_LINUX || JUCE_BSD
    // Opening a FIFO to read waits for a writer unless it is opened without waiting.
    const auto fifo = folder.getFile().getChildFile ("fifo.kestrix");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    // No process ever opens the other end, so a read that waited for one would hang the test here.
    EXPECT_EQ (readStateFile (fifo, blob), StateFileRead::unreadable);
#endif
}

TEST (StateFiles, AFileWhoseReadFailsIsUnreadableNotEmpty)
{
    // The process's own memory, read from its first page, which is never mapped: the read fails.
#if JUCE_WINDOWS
    // Wine shows the Linux root as drive Z:; Windows has no such file.
    const juce::File failingRead ("Z:\\proc\\self\\mem");
#else
    const juce::File failingRead ("/proc/self/mem");
#endif

    // Where there is no such file the test is skipped, since a missing file would give the same
    // result for another reason.
    if (! failingRead.existsAsFile())
        GTEST_SKIP() << "no file here whose read fails";

    juce::MemoryBlock blob;
    EXPECT_EQ (readStateFile (failingRead, blob), StateFileRead::unreadable);
}

#if JUCE_LINUX || JUCE_BSD
TEST_F (SettingsFolder, ASettingsPathThatIsNoPlainFileIsNeverRead)
{
    // A FIFO would block the start for ever, and /dev/zero never ends.
    ASSERT_EQ (::mkfifo (settingsFile.getFullPathName().toRawUTF8(), 0600), 0);
    // The FIFO has no writer, so coming back at all is part of what is checked.
    EXPECT_TRUE (openStandaloneSettings (settingsFile)->getAllProperties().getAllKeys().isEmpty());
    EXPECT_EQ (namesInFolder(), onlyTheSettingsFile());

    settingsFile.deleteFile();
    // A link to a device is judged by what it leads to: the name is an ordinary one, but its
    // target is no plain file.
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (settingsFile, false));
    EXPECT_TRUE (openStandaloneSettings (settingsFile)->getAllProperties().getAllKeys().isEmpty());
    EXPECT_TRUE (settingsFile.isSymbolicLink());
}
#endif

namespace
{
/** A value of any code points the framework's strings hold, those XML forbids among them. */
juce::String anyValue (juce::Random& random)
{
    // From none to eleven code points, as the upper end of nextInt is left out; empty values are
    // thus among those tried.
    std::vector<juce::juce_wchar> codePoints ((size_t) random.nextInt (12));

    for (auto& c : codePoints)
        c = (juce::juce_wchar) (random.nextBool() ? random.nextInt ({ 1, 0x20 }) : random.nextInt ({ 1, 0x110000 }));

    // The string is read up to a zero, so one is added; the ranges above start at 1 to keep zeros
    // out of the middle.
    codePoints.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (codePoints.data()));
}
}

TEST_F (SettingsFolder, EveryValueTheFrameworkWritesIsReadBack)
{
    // A fixed seed makes every run try the same values, so a failure can be repeated.
    juce::Random random (1215);

    for (int i = 0; i < 100; ++i)
    {
        // The framework would otherwise read the last round's keys back in and write them again.
        settingsFile.deleteFile();

        {
            juce::PropertiesFile file (options);
            file.setValue ("windowX", 30);
            file.setValue ("lastStateFile", anyValue (random));

            // Eight more keys of random text; the "k" at the end keeps a key from being empty, and
            // two equal ones simply share an entry.
            for (int j = 0; j < 8; ++j)
                file.setValue (anyValue (random) + "k", anyValue (random));

            ASSERT_TRUE (file.save());
        }

        // The framework reads its own file back, and what it finds is the measure, not the values
        // put in.
        juce::PropertiesFile framework (options);
        const auto settings = openStandaloneSettings (settingsFile);
        const auto& expected = framework.getAllProperties();

        // With equal counts, the loop over the expected keys also rules out keys that the other
        // side made up.
        ASSERT_EQ (settings->getAllProperties().size(), expected.size()) << settingsFile.loadFileAsString();

        for (const auto& key : expected.getAllKeys())
            ASSERT_EQ (settings->getValue (key), expected[key]) << settingsFile.loadFileAsString();
    }
}

TEST_F (SettingsFolder, AValueWithAReferencePastTheLastCodePointIsDroppedAlone)
{
    // 1114112 is 0x110000, one past the last code point 0x10FFFF. It stands once in decimal in a
    // plain value and once in hexadecimal inside an XML value.
    write (settingsFile, "<PROPERTIES><VALUE name=\"windowX\" val=\"30\"/><VALUE name=\"lastStateFile\" val=\"/a&#1114112;\"/>"
                         "<VALUE name=\"audioSetup\"><DEVICESETUP deviceType=\"&#x110000;\"/></VALUE></PROPERTIES>");

    const auto settings = openStandaloneSettings (settingsFile);

    // Both bad values are gone and the good one beside them is kept, so the file as a whole was
    // not refused.
    EXPECT_EQ (settings->getAllProperties().getAllKeys(), juce::StringArray ("windowX"));
}

TEST_F (SettingsFolder, AnXmlValueTheFrameworkWouldCopyQuadraticallyIsDroppedAlone)
{
    // The framework's parser copies the value so far for every entity: 1,024 entities in half
    // a megabyte cost it half a gigabyte, at every start.
    const auto heavy = "<DEVICESETUP deviceType=\"" + juce::String::repeatedString ("y", 500 << 10)
                     + juce::String::repeatedString ("&amp;", 1024) + "\"/>";
    // As many entities as in the heavy one, behind 2048 characters instead of 512000. The copying
    // comes to a few megabytes, which shows that the count of entities alone does not condemn a
    // value.
    const auto light = "<DEVICESETUP deviceType=\"" + juce::String::repeatedString ("y", 2 << 10)
                     + juce::String::repeatedString ("&amp;", 1024) + "\"/>";

    for (const auto& [audioSetup, kept] : { std::pair (heavy, false), std::pair (light, true) })
    {
        {
            juce::PropertiesFile file (options);
            file.setValue ("windowX", 30);
            file.setValue ("audioSetup", audioSetup);
            ASSERT_TRUE (file.save());
        }

        const auto settings = openStandaloneSettings (settingsFile);
        // Called after opening as well, so that the light value is shown to pass both steps.
        removeUnsafeSettings (*settings);

        EXPECT_EQ (settings->getValue ("windowX").toStdString(), "30");
        EXPECT_EQ (settings->containsKey ("audioSetup"), kept) << audioSetup.length();
    }
}

TEST (StoredSettings, XmlValuesShareOneBudgetOfCopiedBytes)
{
    // Each value alone is within the budget; together they are not.
    const auto value = "<DEVICESETUP deviceType=\"" + juce::String::repeatedString ("&amp;", 1000)
                     + juce::String::repeatedString ("y", 2000) + "\"/>";
    juce::PropertySet settings;

    for (int i = 0; i < 8; ++i)
        settings.setValue ("value" + juce::String (i), value);

    removeUnsafeSettings (settings);

    // How many fit depends on the budget's size, which the test leaves open: the first must get
    // through and the last must not all do so.
    const auto numKept = settings.getAllProperties().size();
    EXPECT_GE (numKept, 1);
    EXPECT_LT (numKept, 8);
}

namespace
{
// One way for a settings file to be unreadable. The table is walked by a single test, which makes
// the state with make and then reads the two flags to know what to expect.
struct UnreadableCase
{
    const char* description;
    std::function<void (const juce::File&)> make;
    // A plain file can be moved aside to make room for a new one, so the save goes through; a link
    // or a folder stays, and the save has to fail.
    bool isPlainFile;
    // False for a state that rests on permissions, which do not hold the superuser back.
    bool holdsForTheSuperuser = true;
};

#if JUCE_LINUX || JUCE_BSD
const UnreadableCase unreadableCases[] {
    { "refused by the reader", [] (const juce::File& f) { ASSERT_TRUE (f.replaceWithText (unloadableSettings)); }, true },
    { "not to be opened by its owner",
      [] (const juce::File& f) {
          // The contents are good, so the mode 0 set next is the only reason the file cannot be
          // read.
          ASSERT_TRUE (f.replaceWithText (goodSettings));
          ASSERT_EQ (::chmod (f.getFullPathName().toRawUTF8(), 0), 0);
      },
      true,
      false },
    { "a link that leads round in a circle",
      [] (const juce::File& f) { ASSERT_EQ (::symlink (f.getFileName().toRawUTF8(), f.getFullPathName().toRawUTF8()), 0); },
      false },
    { "a folder", [] (const juce::File& f) { ASSERT_TRUE (f.getChildFile ("inside").createDirectory()); }, false },
};

// What a file looked like at one moment, for comparing it with itself later, possibly under
// another name.
struct FileState
{
    std::string contents;
    mode_t mode;
    bool isLink;

    static FileState of (const juce::File& file)
    {
        // lstat describes a link itself, while the open below follows it, so a link in a circle
        // yields its own mode and no contents.
        struct stat status
        {};
        ::lstat (file.getFullPathName().toRawUTF8(), &status);
        char contents[4096] {};
        const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY);
        const auto numRead = fd >= 0 ? ::read (fd, contents, sizeof (contents)) : 0;

        if (fd >= 0)
            ::close (fd);

        // A failed read gives -1, as for a folder, and counts as empty. A file that cannot be
        // opened also has empty contents, so there the mode is what the comparison rests on.
        return { std::string (contents, (size_t) std::max ((ssize_t) 0, numRead)), status.st_mode, S_ISLNK (status.st_mode) };
    }

    bool operator== (const FileState& other) const { return contents == other.contents && mode == other.mode && isLink == other.isLink; }
};
#endif
}

#if JUCE_LINUX || JUCE_BSD
TEST_F (SettingsFolder, ASettingsFileThatCouldNotBeReadIsNeverOverwrittenNorReModed)
{
    // A plain file is kept aside, as it was, beside the new one; anything else is left as it is.
    for (const auto& [description, make, isPlainFile, holdsForTheSuperuser] : unreadableCases)
    {
        SCOPED_TRACE (description);

        // The superuser would read such a file without trouble and the expectations below would
        // not hold.
        if (! holdsForTheSuperuser && ::geteuid() == 0)
            continue;

        // Clears away what the last round kept aside, so that the names below start unused.
        folder.getFile().deleteRecursively();
        ASSERT_TRUE (folder.getFile().createDirectory());
        make (settingsFile);
        // Taken after make and before opening, so it also catches a change that opening alone
        // would cause.
        const auto before = FileState::of (settingsFile);
        const auto keptAside = settingsFile.getSiblingFile (settingsFile.getFileName() + ".unreadable");
        juce::StringArray messages;

        {
            const auto settings = openStandaloneSettings (settingsFile, {}, [&messages] (const juce::String& m) { messages.add (m); });
            EXPECT_TRUE (settings->getAllProperties().getAllKeys().isEmpty());
            settings->setValue ("windowX", 50);
            // A plain file makes way and the save succeeds; for the others there is no place to
            // write to.
            EXPECT_EQ (settings->save(), isPlainFile);
        }

        EXPECT_TRUE (FileState::of (isPlainFile ? keptAside : settingsFile) == before);
        // The message must name the path where the user will find the old contents: the aside name
        // if the file was moved, its own if it was left.
        EXPECT_TRUE (messages.joinIntoString ("\n").contains ((isPlainFile ? keptAside : settingsFile).getFullPathName()))
            << messages.joinIntoString ("\n");

        if (isPlainFile)
        {
            EXPECT_TRUE (settingsFile.loadFileAsString().contains ("\"50\""));

            // A second file the reader refuses is kept aside too, under a name of its own.
            write (settingsFile, unloadableSettings);
            // Saved without a value being changed. The first kept file must not be overwritten by
            // the second.
            openStandaloneSettings (settingsFile, {}, [] (const juce::String&) {})->save();
            EXPECT_TRUE (FileState::of (keptAside) == before);
            // The aside name was taken, so the second file gets "-2" at its end.
            EXPECT_EQ (keptAside.getSiblingFile (keptAside.getFileName() + "-2").loadFileAsString().toStdString(), unloadableSettings);
        }
    }
}

TEST_F (SettingsFolder, NothingIsWrittenWhileTheUsersLockIsHeldElsewhere)
{
    write (settingsFile, goodSettings);
    const auto lockPath = settingsFile.getSiblingFile (settingsFile.getFileName() + ".lock").getFullPathName();
    const auto elsewhere = ::open (lockPath.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE (elsewhere, 0);
    // The lock belongs to this open description, not to the process, so a second open of the same
    // path in this very process is held off just as another program would be.
    ASSERT_EQ (::flock (elsewhere, LOCK_EX), 0);

    {
        // The settings end inside this block, with the lock still held, so the file is also
        // guarded while they are torn down.
        const auto settings = openStandaloneSettings (settingsFile);
        settings->setValue ("windowX", 50);
        // The save reports failure; the value is not silently taken as written.
        EXPECT_FALSE (settings->save());
    }

    ::close (elsewhere);
    EXPECT_EQ (settingsFile.loadFileAsString().toStdString(), goodSettings);
}

TEST_F (SettingsFolder, ALockThatCannotBeTakenIsNeverTakenForHeld)
{
    const auto lock = settingsFile.getSiblingFile (settingsFile.getFileName() + ".lock");
    const auto elsewhere = folder.getFile().getChildFile ("elsewhere");

    // Each makes what stands at the lock's path, or says it cannot: only a process allowed to
    // give files away makes another user's.
    const std::pair<const char*, std::function<bool()>> cases[] {
        { "a folder", [&] { return lock.createDirectory().wasOk(); } },
        { "a link to a file elsewhere",
          [&] { return elsewhere.replaceWithText ({}) && ::symlink (elsewhere.getFullPathName().toRawUTF8(), lock.getFullPathName().toRawUTF8()) == 0; } },
        { "another user's file",
          [&] { return lock.replaceWithText ({}) && ::chown (lock.getFullPathName().toRawUTF8(), ::geteuid() + 1, (gid_t) -1) == 0; } },
    };

    // The settings file itself is good in every round, so a refused save can only be due to what
    // stands at the lock's path.
    for (const auto& [description, make] : cases)
    {
        SCOPED_TRACE (description);
        // Removes whatever the last round left there, be it a folder, a link or a file; the file
        // behind a link is not followed.
        lock.deleteRecursively();
        write (settingsFile, goodSettings);

        // Giving a file away needs privileges, so that round is passed over for an ordinary user.
        if (! make())
            continue;

        {
            const auto settings = openStandaloneSettings (settingsFile, {}, [] (const juce::String&) {});
            settings->setValue ("windowX", 50);
            EXPECT_FALSE (settings->save());
        }

        EXPECT_EQ (settingsFile.loadFileAsString().toStdString(), goodSettings);
    }
}
#endif

TEST_F (SettingsFolder, AFileThatCannotBeReadAgainAtSaveLosesNoneOfTheValuesReadAtStart)
{
    write (settingsFile, "<PROPERTIES><VALUE name=\"windowX\" val=\"30\"/><VALUE name=\"lastStateFile\" val=\"/a\"/></PROPERTIES>");
    const auto settings = openStandaloneSettings (settingsFile, {}, [] (const juce::String&) {});
    // Changed in memory but not yet saved when the file is spoilt below.
    settings->setValue ("windowX", 50);

    // Spoilt while the session ran: it is kept aside, and the new file holds all this one knows.
    write (settingsFile, unloadableSettings);
    ASSERT_TRUE (settings->save());

    const auto reopened = openStandaloneSettings (settingsFile);
    // The 50 is this session's change, while "/a" was read at the start and never set. Nothing on
    // disk held it any more, so it can only have come from memory.
    EXPECT_EQ (reopened->getValue ("windowX"), "50");
    EXPECT_EQ (reopened->getValue ("lastStateFile"), "/a");
}

TEST_F (SettingsFolder, ASaveRemovesTheHalfWrittenFilesOfSavesThatNeverEnded)
{
    // What a save that was killed before its rename leaves beside the file, and names like them
    // that no save makes.
    const std::vector<std::string> leftovers { ".Kestrix.settings.1f2e3d4c", ".Kestrix.settings.7" };
#if JUCE_WINDOWS
    // Windows drops the dot that would close a name.
    const std::vector<std::string> others { ".Kestrix.settings.1f2e3d4c5", ".Kestrix.settings.notes", ".Kestrix.settings" };
#else
    // The leftovers end in one to eight hexadecimal digits. These have nine digits, letters that
    // are no hexadecimal number, and nothing after the dot, so they are taken for the user's own.
    const std::vector<std::string> others { ".Kestrix.settings.1f2e3d4c5", ".Kestrix.settings.notes", ".Kestrix.settings." };
#endif
    write (settingsFile, goodSettings);

    for (const auto& name : leftovers)
        write (folder.getFile().getChildFile (name), "<PROPERTIES><VALUE name=\"windowX\" val=\"");

    for (const auto& name : others)
        write (folder.getFile().getChildFile (name), "the user's own");

    const auto settings = openStandaloneSettings (settingsFile);
    settings->setValue ("windowX", 50);
    ASSERT_TRUE (settings->save());

    // The two leftovers are absent from the list, while the lock file is in it: a save leaves that
    // one behind.
    auto expected = others;
    expected.push_back ("Kestrix.settings");
    expected.push_back ("Kestrix.settings.lock");
    std::sort (expected.begin(), expected.end());
    EXPECT_EQ (namesInFolder(), expected);
}

namespace
{
// 10 here against 30 in the good settings: the value read back tells which of two leftovers was
// taken.
constexpr auto olderSettings = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<PROPERTIES><VALUE name=\"windowX\" val=\"10\"/></PROPERTIES>\n";

/** What a save that ended early leaves beside a missing settings file, oldest first. */
struct LeftoversOfASave
{
    const char* what;
    std::vector<std::pair<const char*, const char*>> namesAndContents;
    const char* restoredFrom;
};
}

TEST_F (SettingsFolder, AMissingSettingsFileComesBackFromTheNewestWholeLeftoverOfASave)
{
    // On Windows the system moves the old file aside while it replaces it; a crash between its
    // two renames leaves that file, or also the new one already flushed, and no target. On Linux a
    // first save killed after its flush and before its rename leaves its file alone.
    const std::vector<LeftoversOfASave> cases {
        { "the old file alone", { { ".Kestrix.settings.1f2e3d4c", goodSettings } }, ".Kestrix.settings.1f2e3d4c" },
        { "the old file and the new one", { { ".Kestrix.settings.aa", olderSettings }, { ".Kestrix.settings.bb", goodSettings } }, ".Kestrix.settings.bb" },
        { "the old file and a newer half-written one",
          { { ".Kestrix.settings.aa", goodSettings }, { ".Kestrix.settings.bb", "<PROPERTIES><VALUE name=\"windowX\" val=\"" } },
          ".Kestrix.settings.aa" },
    };

    for (const auto& leftovers : cases)
    {
        SCOPED_TRACE (leftovers.what);
        ASSERT_TRUE (folder.getFile().deleteRecursively() && folder.getFile().createDirectory());
        // Files written in quick succession could carry the same time, so each gets its own:
        // starting an hour back, the first is 59 minutes old and the second 58.
        auto when = juce::Time::getCurrentTime() - juce::RelativeTime::hours (1);

        for (const auto& [name, contents] : leftovers.namesAndContents)
        {
            const auto leftover = folder.getFile().getChildFile (name);
            write (leftover, contents);
            ASSERT_TRUE (leftover.setLastModificationTime (when += juce::RelativeTime::minutes (1)));
        }

        juce::StringArray messages;
        const auto settings = openStandaloneSettings (settingsFile, {}, [&messages] (const juce::String& m) { messages.add (m); });

        // In every case the good settings are the ones to take: as the only file, as the newer of
        // two, and as the older one where the newer is cut off in the middle.
        EXPECT_EQ (settings->getValue ("windowX").toStdString(), "30");
        EXPECT_EQ (settingsFile.loadFileAsString().toStdString(), goodSettings);
        // The leftover was moved into place, not copied, so its name is gone.
        EXPECT_FALSE (folder.getFile().getChildFile (leftovers.restoredFrom).exists());
        // One message for the restoring, naming the settings file.
        ASSERT_EQ (messages.size(), 1) << messages.joinIntoString ("\n");
        EXPECT_TRUE (messages[0].contains (settingsFile.getFullPathName())) << messages[0];

        // Two saves: the second is the one that removes leftovers, and the settings outlive it.
        settings->setValue ("windowY", 70);
        ASSERT_TRUE (settings->save());
        ASSERT_TRUE (settings->save());

        const auto reopened = openStandaloneSettings (settingsFile);
        EXPECT_EQ (reopened->getValue ("windowX").toStdString(), "30");
        EXPECT_EQ (reopened->getValue ("windowY").toStdString(), "70");
        // Neither save had anything more to say.
        EXPECT_EQ (messages.size(), 1);
    }
}

TEST_F (SettingsFolder, ASettingsFileLostInTheMiddleOfASessionIsSavedWithTheValuesOfItsLeftover)
{
    // Another instance saved windowY, then ended inside the system's replacement.
    write (settingsFile, goodSettings);
    // Opened while the file held windowX alone, so this session knows nothing of windowY.
    const auto settings = openStandaloneSettings (settingsFile, {}, [] (const juce::String&) {});
    const auto leftover = folder.getFile().getChildFile (".Kestrix.settings.5e6f");
    write (leftover, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<PROPERTIES><VALUE name=\"windowX\" val=\"30\"/><VALUE name=\"windowY\" val=\"70\"/></PROPERTIES>\n");
    // The leftover exists before the file goes, as it would after an interrupted replacement.
    ASSERT_TRUE (settingsFile.deleteFile());

    settings->setValue ("windowX", 50);
    ASSERT_TRUE (settings->save());

    const auto reopened = openStandaloneSettings (settingsFile);
    // This session's change wins over the leftover's 30, while windowY comes from the leftover:
    // the save merged the two.
    EXPECT_EQ (reopened->getValue ("windowX").toStdString(), "50");
    EXPECT_EQ (reopened->getValue ("windowY").toStdString(), "70");
}

TEST_F (SettingsFolder, ALeftoverThatIsNotWholeSettingsIsNeitherTakenNorDeletedWhileTheFileIsMissing)
{
    // The value is complete and only the closing tag is missing, so a reader content with what it
    // has so far would take windowX.
    const std::string truncated = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"windowX\" val=\"30\"/>";
    constexpr char binaryBytes[] = "<PROPERTIES>\0\x01\xff</PROPERTIES>";
    // The length is given because of the zero byte in the middle; the one subtracted is the
    // literal's own closing zero.
    const std::string binary (binaryBytes, sizeof (binaryBytes) - 1);
    // 4 MiB of value in well-formed XML, so its size is what rules it out.
    const std::string tooLarge = std::string ("<PROPERTIES><VALUE name=\"windowX\" val=\"") + std::string (4 * 1024 * 1024, 'a') + "\"/></PROPERTIES>";

    for (const auto& contents : { truncated, std::string (unloadableSettings), binary, tooLarge, std::string() })
    {
        SCOPED_TRACE (contents.substr (0, 80));
        ASSERT_TRUE (folder.getFile().deleteRecursively() && folder.getFile().createDirectory());
        const auto leftover = folder.getFile().getChildFile (".Kestrix.settings.1f2e3d4c");
        // The framework's writer deletes a file it is to write empty.
        ASSERT_TRUE (contents.empty() ? leftover.create().wasOk() : leftover.replaceWithData (contents.data(), contents.size()));

        juce::StringArray messages;
        const auto settings = openStandaloneSettings (settingsFile, {}, [&messages] (const juce::String& m) { messages.add (m); });

        EXPECT_TRUE (settings->getAllProperties().getAllKeys().isEmpty());
        EXPECT_TRUE (messages.isEmpty()) << messages.joinIntoString ("\n");
        // Opening restores nothing and does not put an empty settings file in place either.
        EXPECT_FALSE (settingsFile.exists());

        // The first save finds no file to keep the leftover for: it writes one and leaves the leftover.
        settings->setValue ("windowY", 70);
        ASSERT_TRUE (settings->save());
        EXPECT_FALSE (settingsFile.loadFileAsString().contains ("windowX"));

        juce::MemoryBlock left;
        ASSERT_TRUE (leftover.loadFileAsData (left));
        // Compared byte for byte with its length, since one of the samples contains a zero.
        EXPECT_EQ (std::string (static_cast<const char*> (left.getData()), left.getSize()), contents);
    }
}

#if JUCE_LINUX || JUCE_BSD
TEST_F (SettingsFolder, ALinkedSettingsFileStaysALinkAndKeepsItsMode)
{
    // As a dotfile manager leaves it: a relative link into a folder of its own.
    const auto linkedTo = folder.getFile().getChildFile ("dotfiles").getChildFile (settingsFile.getFileName());
    ASSERT_TRUE (linkedTo.getParentDirectory().createDirectory());
    write (linkedTo, goodSettings);
    // A mode that a new file would not have under the usual umask, so finding it at the end shows
    // it was kept.
    ASSERT_EQ (::chmod (linkedTo.getFullPathName().toRawUTF8(), 0640), 0);
    ASSERT_EQ (::symlink (("dotfiles/" + settingsFile.getFileName()).toRawUTF8(), settingsFile.getFullPathName().toRawUTF8()), 0);

    const auto settings = openStandaloneSettings (settingsFile);
    EXPECT_EQ (settings->getValue ("windowX").toStdString(), "30");
    settings->setValue ("windowY", 70);
    ASSERT_TRUE (settings->save());

    EXPECT_TRUE (settingsFile.isSymbolicLink());
    // Read by the framework through the link, which shows that the value reached the file behind
    // it.
    EXPECT_EQ (juce::PropertiesFile (options).getValue ("windowY").toStdString(), "70");

    struct stat status
    {};
    ASSERT_EQ (::stat (linkedTo.getFullPathName().toRawUTF8(), &status), 0);
    EXPECT_EQ (status.st_mode & 07777, 0640u);
}

TEST_F (SettingsFolder, SettingsThatCannotBeKeptAreSaidToBeSoOnceNamingTheFolder)
{
    // The superuser writes into any folder with no write permission, but not into /proc.
    const auto readOnly = ::geteuid() == 0 ? juce::File ("/proc/kestrix-settings") : folder.getFile().getChildFile ("read-only");

    if (::geteuid() != 0)
    {
        ASSERT_TRUE (readOnly.createDirectory());
        // Reading and entering stay allowed, so only the writing is refused.
        ASSERT_EQ (::chmod (readOnly.getFullPathName().toRawUTF8(), 0555), 0);
    }

    juce::StringArray messages;
    const auto settings = openStandaloneSettings (standaloneSettingsFile (readOnly), {}, [&messages] (const juce::String& m) { messages.add (m); });
    settings->setValue ("windowX", 50);

    EXPECT_FALSE (settings->save());
    EXPECT_FALSE (settings->save());
    // Two failed saves and one message: the user is told once, not at every save.
    ASSERT_EQ (messages.size(), 1) << messages.joinIntoString ("\n");
    EXPECT_TRUE (messages[0].contains (readOnly.getFullPathName())) << messages[0];
    // The session goes on with its values although they cannot be written.
    EXPECT_EQ (settings->getValue ("windowX").toStdString(), "50");
}

#endif

#if JUCE_WINDOWS
TEST_F (SettingsFolder, NothingIsWrittenWhileTheUsersLockIsHeldElsewhere)
{
    write (settingsFile, goodSettings);
    const auto lock = settingsFile.getSiblingFile (settingsFile.getFileName() + ".lock");
    // A share mode of 0 lets no other handle to the file be opened while this one lives. It is
    // declared before the settings and so outlives them.
    const ScopedSystemHandle elsewhere (CreateFileW (systemPathOf (lock).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr));
    ASSERT_TRUE (elsewhere.isOpen());

    const auto settings = openStandaloneSettings (settingsFile);
    settings->setValue ("windowX", 50);
    EXPECT_FALSE (settings->save());
    EXPECT_EQ (settingsFile.loadFileAsString().toStdString(), goodSettings);
}

TEST_F (SettingsFolder, ALockOfAnotherUserOrProgramNeverStopsASave)
{
    // The machine-wide name the framework's own lock would take, held by whoever else runs here.
    std::promise<void> held, done;
    std::thread elsewhere ([&] {
        juce::InterProcessLock machineWide ("Kestrix.settings");
        machineWide.enter();
        held.set_value();
        done.get_future().wait();
        machineWide.exit();
    });
    // Without this wait the save might run before the lock is held and prove nothing.
    held.get_future().wait();

    const auto settings = openStandaloneSettings (settingsFile);
    settings->setValue ("windowX", 50);
    // EXPECT rather than ASSERT: leaving the test early would destroy a thread that was not
    // joined, which ends the program.
    EXPECT_TRUE (settings->save());

    // Must come before the join, as the thread waits for it.
    done.set_value();
    elsewhere.join();
}

TEST_F (SettingsFolder, APathTheSystemSaysNothingAboutIsNeitherReadNorWritten)
{
    // The system reads no attributes for a name it refuses; that is no sign that no file is there.
    const auto refused = folder.getFile().getChildFile ("a|b").getChildFile ("Kestrix.settings");
    juce::StringArray messages;
    const auto settings = openStandaloneSettings (refused, {}, [&messages] (const juce::String& m) { messages.add (m); });

    // Said already at opening, before anything is to be saved.
    ASSERT_EQ (messages.size(), 1) << messages.joinIntoString ("\n");
    EXPECT_TRUE (messages[0].contains ("cannot be told")) << messages[0];
    EXPECT_TRUE (messages[0].contains (refused.getFullPathName())) << messages[0];

    settings->setValue ("windowX", 50);
    EXPECT_FALSE (settings->save());
    EXPECT_EQ (messages.size(), 1);
    // Not even a folder or a lock file was made on the way to the refused path.
    EXPECT_EQ (namesInFolder(), std::vector<std::string>());
}
#endif

TEST_F (SettingsFolder, ASaveKeepsWhatAnotherInstanceSavedSinceThisOneRead)
{
    write (settingsFile, "<PROPERTIES><VALUE name=\"windowX\" val=\"30\"/><VALUE name=\"windowY\" val=\"40\"/>"
                         "<VALUE name=\"lastStateFile\" val=\"/a\"/></PROPERTIES>");
    // Both read the same three values before either writes, as two running instances would.
    const auto first = openStandaloneSettings (settingsFile);
    const auto second = openStandaloneSettings (settingsFile);

    first->setValue ("windowX", 31);
    first->setValue ("lastStateFile", "/first");
    // A removal is a change too, and the second save must not bring the value back from its own
    // older copy.
    first->removeValue ("windowY");
    ASSERT_TRUE (first->save());

    // At this point the second still holds windowX as 30 and windowY as 40, neither of which it
    // changed itself.
    second->setValue ("lastStateFile", "/second");
    second->setValue ("filterState", "x");
    ASSERT_TRUE (second->save());

    // What each changed is on disk, the later one's where both changed the same value.
    const juce::PropertiesFile saved (options);
    // The first's 31 survives, although the second had read 30: a save writes what it changed, not
    // all it holds.
    EXPECT_EQ (saved.getValue ("windowX").toStdString(), "31");
    EXPECT_FALSE (saved.containsKey ("windowY"));
    EXPECT_EQ (saved.getValue ("lastStateFile").toStdString(), "/second");
    EXPECT_EQ (saved.getValue ("filterState").toStdString(), "x");
    // The save also brought the other instance's value into this one's memory.
    EXPECT_EQ (second->getValue ("windowX").toStdString(), "31");
}

#if JUCE_LINUX || JUCE_BSD
namespace
{
/** Sets an environment variable, or unsets it for nullptr, until it goes. */
struct ScopedEnvironment
{
    ScopedEnvironment (const char* nameToSet, const char* value) : name (nameToSet)
    {
        // The text is copied, since the pointer from getenv may no longer be good once the
        // variable is set. A variable that was unset leaves previous empty, which the destructor
        // tells apart from an empty text.
        if (const auto* previousValue = std::getenv (name))
            previous = previousValue;

        value != nullptr ? ::setenv (name, value, 1) : ::unsetenv (name);
    }

    ~ScopedEnvironment() { previous.has_value() ? ::setenv (name, previous->c_str(), 1) : ::unsetenv (name); }

    // The pointer is kept, not the text, so the name has to outlive the object; the tests pass
    // literals.
    const char* name;
    std::optional<std::string> previous;
};
}

TEST (SettingsFolderPlace, IsTheXdgFolderElseTheHomeFoldersElseTheUserDatabasesNeverTheRoots)
{
    const auto* user = ::getpwuid (::geteuid());
    ASSERT_NE (user, nullptr);
    // The entry lies in storage that later lookups may reuse, so the path is copied into a file
    // object at once.
    const auto usersOwn = juce::File (user->pw_dir).getChildFile (".config");

    // clang-format off
    const std::tuple<const char*, const char*, juce::File> cases[] {
        { "/xdg/config", "/home/someone", juce::File ("/xdg/config") },
        { "relative",    "/home/someone", juce::File ("/home/someone/.config") },
        { "",            "/home/someone", juce::File ("/home/someone/.config") },
        { nullptr,       "/home/someone", juce::File ("/home/someone/.config") },
        { nullptr,       "",              usersOwn },
        { nullptr,       nullptr,         usersOwn },
        { nullptr,       "/",             usersOwn },
        { nullptr,       "relative",      usersOwn },
    };
    // clang-format on

    for (const auto& [xdgConfigHome, home, expected] : cases)
    {
        // Both variables are put back at the end of each round, so no case sees the last one's
        // values.
        const ScopedEnvironment xdg ("XDG_CONFIG_HOME", xdgConfigHome);
        const ScopedEnvironment homeFolder ("HOME", home);

        // The cases go down the order step by step: an absolute XDG folder, then HOME, then the
        // user database. An empty or relative value is passed over, and so is a HOME of "/".
        EXPECT_EQ (standaloneSettingsFolder(), expected) << (xdgConfigHome != nullptr ? xdgConfigHome : "(unset)") << ", " << (home != nullptr ? home : "(unset)");
        // Checked by name as well, since a program started with no proper home would otherwise
        // write into the root folder.
        EXPECT_NE (standaloneSettingsFolder(), juce::File ("/.config"));
    }
}

TEST (SettingsFolderPlace, AFolderLongerThanAnyPathIsPassedOver)
{
    const auto* user = ::getpwuid (::geteuid());
    ASSERT_NE (user, nullptr);

    // As long as the system lets one value of the environment be: the framework's file would take
    // seconds to tidy its ".." away at every start.
    std::string longest = "/home/someone";

    // The start has 13 characters and each round adds five, so the loop ends at 131068, just under
    // 128 KiB with some room for the variable's closing zero.
    while (longest.size() < 128 * 1024 - 6)
        longest += "/a/..";

    // The long value is tried in both places: as the XDG folder it falls back to HOME, and as HOME
    // it falls back to the user database.
    const std::tuple<const char*, const char*, juce::File> cases[] {
        { longest.c_str(), "/home/other", juce::File ("/home/other/.config") },
        { nullptr, longest.c_str(), juce::File (user->pw_dir).getChildFile (".config") },
    };

    for (const auto& [xdgConfigHome, home, expected] : cases)
    {
        const ScopedEnvironment xdg ("XDG_CONFIG_HOME", xdgConfigHome);
        const ScopedEnvironment homeFolder ("HOME", home);
        EXPECT_EQ (standaloneSettingsFolder().getFullPathName(), expected.getFullPathName()) << (xdgConfigHome != nullptr ? "XDG_CONFIG_HOME" : "HOME");
    }
}
#endif
