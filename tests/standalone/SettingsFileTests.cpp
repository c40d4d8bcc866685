#include "StandaloneSettings.h"
#include "StrictXml.h"
#include "support/StateDocuments.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cstring>

#if JUCE_LINUX || JUCE_BSD
 #include <sys/stat.h>
#endif

using namespace kestrix;

namespace
{
/** The application's settings options, in a folder of the test's own. */
struct SettingsFolder : testing::Test
{
    juce::TemporaryFile folder;
    juce::PropertiesFile::Options options = standaloneSettingsOptions();
    juce::File settingsFile;

    void SetUp() override
    {
        ASSERT_TRUE (folder.getFile().createDirectory());
        options.folderName = folder.getFile().getFullPathName();
        settingsFile = options.getDefaultFile();
    }

    void TearDown() override
    {
        folder.getFile().deleteRecursively();
    }

    std::vector<std::string> namesInFolder() const
    {
        std::vector<std::string> names;

        for (const auto& file : folder.getFile().findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.push_back (file.getFileName().toStdString());

        return names;
    }

    std::vector<std::string> onlyTheSettingsFile() const
    {
        return { settingsFile.getFileName().toStdString() };
    }

    static void write (const juce::File& file, const char* contents)
    {
        ASSERT_TRUE (file.replaceWithData (contents, std::strlen (contents)));
    }
};

// A document type: a file the strict reader refuses.
constexpr auto unloadableSettings = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE PROPERTIES>\n"
                                    "<PROPERTIES><VALUE name=\"windowX\" val=\"30\"/></PROPERTIES>\n";

constexpr auto goodSettings = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<PROPERTIES><VALUE name=\"windowX\" val=\"30\"/></PROPERTIES>\n";
}

TEST_F (SettingsFolder, AnUnloadableFileStartsEmptyAndStaysWhereItWas)
{
    write (settingsFile, unloadableSettings);

    const auto settings = openStandaloneSettings (options);

    EXPECT_TRUE (settings->getAllProperties().getAllKeys().isEmpty());
    EXPECT_EQ (settings->getFile(), settingsFile);
    EXPECT_EQ (settingsFile.loadFileAsString().toStdString(), unloadableSettings);
    EXPECT_EQ (namesInFolder(), onlyTheSettingsFile());
}

TEST_F (SettingsFolder, AFileLeftAsideByARunThatDiedIsPutBackAndRead)
{
    // Where a run that died while opening an unloadable file left it, and where it left a good one.
    for (const auto* contents : { unloadableSettings, goodSettings })
    {
        SCOPED_TRACE (contents);
        settingsFile.deleteFile();
        write (settingsFile.getSiblingFile (settingsFile.getFileName() + ".unread"), contents);

        const auto settings = openStandaloneSettings (options);

        EXPECT_EQ (settingsFile.loadFileAsString().toStdString(), contents);
        EXPECT_EQ (namesInFolder(), onlyTheSettingsFile());
        EXPECT_EQ (settings->getValue ("windowX").toStdString(), contents == goodSettings ? "30" : "");
    }
}

TEST_F (SettingsFolder, ALeftoverBesideASettingsFileNeverReplacesIt)
{
    write (settingsFile, goodSettings);
    const auto leftover = settingsFile.getSiblingFile (settingsFile.getFileName() + ".unread");
    write (leftover, unloadableSettings);

    const auto settings = openStandaloneSettings (options);

    EXPECT_EQ (settings->getValue ("windowX").toStdString(), "30");
    EXPECT_EQ (settingsFile.loadFileAsString().toStdString(), goodSettings);
}

TEST_F (SettingsFolder, SettingsAreReadAndSavedInAnyFolderWhateverWasLeftBeside)
{
    // A user's folder may have any name (Windows' C library takes none but its code page's), and a
    // run that died may have left the file set aside, or a leftover beside a newer file.
    enum class Left
    {
        nothing,
        fileSetAside,
        leftoverBeside
    };

    // clang-format off
    const struct { const char* folderName; Left left; } cases[] {
        { "plain",                                  Left::nothing },
        { "plain",                                  Left::leftoverBeside },
        { "J\xc3\xbcrgen \xe9\x9f\xb3\xe6\xa5\xbd", Left::nothing },
        { "J\xc3\xbcrgen \xe9\x9f\xb3\xe6\xa5\xbd", Left::fileSetAside },
        { "J\xc3\xbcrgen \xe9\x9f\xb3\xe6\xa5\xbd", Left::leftoverBeside },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.folderName).toStdString() + " " + std::to_string ((int) c.left));
        const auto userFolder = folder.getFile().getChildFile (juce::String::fromUTF8 (c.folderName));
        userFolder.deleteRecursively();
        ASSERT_TRUE (userFolder.createDirectory());
        options.folderName = userFolder.getFullPathName();
        const auto file = options.getDefaultFile();
        const auto beside = file.getSiblingFile (file.getFileName() + ".unread");

        write (c.left == Left::fileSetAside ? beside : file, goodSettings);
        if (c.left == Left::leftoverBeside)
            write (beside, unloadableSettings);

        {
            const auto settings = openStandaloneSettings (options);
            EXPECT_EQ (settings->getValue ("windowX").toStdString(), "30");
            EXPECT_EQ (settings->getFile(), file);
            settings->setValue ("windowX", 40);
        }

        EXPECT_EQ (openStandaloneSettings (options)->getValue ("windowX").toStdString(), "40");
        EXPECT_TRUE (file.existsAsFile());
    }
}

namespace
{
/** The base64 text of a state with NOTE_LENGTH at its longest and a note of noteBytes characters. */
juce::String storedLargeState (int noteBytes)
{
    juce::XmlElement root ("Parameters");
    auto* param = root.createNewChildElement ("PARAM");
    param->setAttribute ("id", "NOTE_LENGTH");
    param->setAttribute ("value", 1500.0);
    root.createNewChildElement ("NOTE")->setAttribute ("text", juce::String::repeatedString ("x", noteBytes));

    juce::MemoryBlock blob;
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
    removeUnsafeSettings (settings);

    juce::MemoryBlock blob;
    blob.fromBase64Encoding (settings.getValue ("filterState"));

    const std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    restoreState (*processor, blob);
    return processor->getParameters()[0]->getValue();
}

// Large enough that a path growing faster than its input would take seconds; CTest's
// timeout catches that. Settings that large are refused.
constexpr int largeNoteBytes = 8 << 20;
constexpr int longValueBytes = 200 << 10;
}

TEST_F (SettingsFolder, ASettingsFileWithTheLargestStateAndLongValuesOpensWhole)
{
    {
        juce::PropertiesFile file (options);
        file.setValue ("filterState", storedLargestState());
        file.setValue ("lastStateFile", "/" + juce::String::repeatedString ("x", longValueBytes));
        file.setValue ("audioSetup", "<DEVICESETUP deviceType=\"" + juce::String::repeatedString ("y", longValueBytes) + "\"/>");
        ASSERT_TRUE (file.save());
    }

    const auto settings = openStandaloneSettings (options);

    EXPECT_EQ (settings->getValue ("lastStateFile").length(), longValueBytes + 1);
    EXPECT_EQ (settings->getXmlValue ("audioSetup")->getStringAttribute ("deviceType").length(), longValueBytes);
    EXPECT_EQ (noteLengthRestoredFrom (*settings), 0.0f);
}

TEST_F (SettingsFolder, LongNonAsciiLastStateFileKeepsTheState)
{
    // The framework writes each such character as an entity; a file it wrote is read back whole.
    const auto path = "/" + juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), 1030);
    const auto deviceName = juce::String::repeatedString ("&", 600);

    {
        juce::PropertiesFile file (options);
        file.setValue ("filterState", storedLargestState());
        file.setValue ("lastStateFile", path);
        file.setValue ("audioSetup", "<DEVICESETUP audioInputDeviceName=\"" + juce::String::repeatedString ("&amp;", 600)
                                         + "\" audioOutputDeviceName=\"" + juce::String::repeatedString ("&amp;", 600) + "\"/>");
        ASSERT_TRUE (file.save());
    }

    const auto settings = openStandaloneSettings (options);

    EXPECT_EQ (settings->getValue ("lastStateFile"), path);
    ASSERT_NE (settings->getXmlValue ("audioSetup"), nullptr);
    EXPECT_EQ (settings->getXmlValue ("audioSetup")->getStringAttribute ("audioOutputDeviceName"), deviceName);
    EXPECT_EQ (noteLengthRestoredFrom (*settings), 0.0f);
}

TEST_F (SettingsFolder, SettingsThatLeaveNoRoomForTheLargestStateAreLeftUnread)
{
    const auto roomForTheRest = maximumSettingsBytes - (maximumStateBytes * 4) / 3;
    const std::string contents = "<PROPERTIES><VALUE name=\"lastStateFile\" val=\"" + std::string (roomForTheRest, 'x') + "\"/></PROPERTIES>";
    ASSERT_LT (contents.size(), maximumSettingsBytes);
    write (settingsFile, contents.c_str());

    EXPECT_TRUE (openStandaloneSettings (options)->getAllProperties().getAllKeys().isEmpty());
    EXPECT_EQ (settingsFile.getSize(), (juce::int64) contents.size());
}

namespace
{
std::string settingsFileStoredAs (juce::PropertiesFile::StorageFormat format, const juce::File& folder)
{
    auto options = standaloneSettingsOptions();
    options.folderName = folder.getFullPathName();
    options.storageFormat = format;

    juce::PropertiesFile file (options);
    file.setValue ("windowX", 30);
    file.save();

    juce::MemoryBlock contents;
    options.getDefaultFile().loadFileAsData (contents);
    options.getDefaultFile().deleteFile();
    return { static_cast<const char*> (contents.getData()), contents.getSize() };
}
}

TEST_F (SettingsFolder, BinaryAndHugeSettingsFilesAreLeftUnreadAndUntouched)
{
    const std::string huge = "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"lastStateFile\" val=\""
                           + std::string (largeNoteBytes, 'x') + "\"/></PROPERTIES>";

    const auto binary = settingsFileStoredAs (juce::PropertiesFile::storeAsBinary, folder.getFile());
    const auto compressed = settingsFileStoredAs (juce::PropertiesFile::storeAsCompressedBinary, folder.getFile());
    ASSERT_EQ (binary.substr (0, 4), "PROP");
    ASSERT_EQ (compressed.substr (0, 4), "CPRP");

    for (const auto* contents : std::initializer_list<const std::string*> { &huge, &binary, &compressed })
    {
        ASSERT_TRUE (settingsFile.replaceWithData (contents->data(), contents->size()));

        const auto settings = openStandaloneSettings (options);

        EXPECT_TRUE (settings->getAllProperties().getAllKeys().isEmpty()) << contents->substr (0, 4);
        EXPECT_EQ (settingsFile.getSize(), (juce::int64) contents->size());
    }
}

TEST_F (SettingsFolder, AllUsersFileIsFallback)
{
    const auto allUsersFile = folder.getFile().getChildFile ("all users").getChildFile (settingsFile.getFileName());
    const auto allUsers = "<PROPERTIES><VALUE name=\"windowX\" val=\"70\"/><VALUE name=\"lastStateFile\" val=\"/shared.kestrix\"/>"
                          "<VALUE name=\"windowY\" val=\"99999999\"/></PROPERTIES>";
    ASSERT_TRUE (allUsersFile.getParentDirectory().createDirectory());
    write (allUsersFile, allUsers);
    write (settingsFile, goodSettings);

    {
        const auto settings = openStandaloneSettings (options, allUsersFile);

        EXPECT_EQ (settings->getValue ("windowX").toStdString(), "30");
        EXPECT_EQ (settings->getValue ("lastStateFile").toStdString(), "/shared.kestrix");
        EXPECT_EQ (settings->getValue ("windowY").toStdString(), "");
        settings->setValue ("windowX", 40);
        ASSERT_TRUE (settings->save());
    }

    EXPECT_EQ (allUsersFile.loadFileAsString().toStdString(), allUsers);
    EXPECT_FALSE (settingsFile.loadFileAsString().contains ("shared"));
}

TEST_F (SettingsFolder, AnAllUsersFileTheReaderRefusesGivesNoFallbackAndIsLeftAlone)
{
    const auto allUsersFile = folder.getFile().getChildFile ("all users").getChildFile (settingsFile.getFileName());
    ASSERT_TRUE (allUsersFile.getParentDirectory().createDirectory());

    const std::string huge = "<PROPERTIES><VALUE name=\"lastStateFile\" val=\"" + std::string (maximumSettingsBytes, 'x') + "\"/></PROPERTIES>";
    const auto binary = settingsFileStoredAs (juce::PropertiesFile::storeAsBinary, folder.getFile());

    for (const auto* contents : { &huge, &binary })
    {
        ASSERT_TRUE (allUsersFile.replaceWithData (contents->data(), contents->size()));

        const auto settings = openStandaloneSettings (options, allUsersFile);

        // Only the value lookup reaches a fallback.
        EXPECT_EQ (settings->getValue ("lastStateFile").toStdString(), "") << contents->substr (0, 4);
        EXPECT_EQ (settings->getValue ("windowX").toStdString(), "") << contents->substr (0, 4);
        EXPECT_EQ (allUsersFile.getSize(), (juce::int64) contents->size());
    }
}

TEST_F (SettingsFolder, EntitiesInAValueAreReadWhileAnXmlValueFullOfThemIsDropped)
{
    // The framework's parser would read an XML value again, paying for every entity in it.
    const auto entities = juce::String::repeatedString ("&amp;", 40000);
    const auto contents = "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"lastStateFile\" val=\"" + entities + "\"/>"
                        + "<VALUE name=\"audioSetup\"><DEVICESETUP deviceType=\"" + entities + "\"/></VALUE></PROPERTIES>";
    write (settingsFile, contents.toRawUTF8());

    const auto settings = openStandaloneSettings (options);

    EXPECT_EQ (settings->getValue ("lastStateFile"), juce::String::repeatedString ("&", 40000));
    EXPECT_FALSE (settings->containsKey ("audioSetup"));
}

TEST (StoredSettings, AStoredStateNearTheLimitIsRestoredAndAHugeOneDropped)
{
    juce::PropertySet settings;
    settings.setValue ("filterState", storedLargeState (120 << 10));
    EXPECT_EQ (noteLengthRestoredFrom (settings), 1.0f);

    settings.setValue ("filterState", storedLargeState (largeNoteBytes * 2));
    removeUnsafeSettings (settings);
    EXPECT_FALSE (settings.containsKey ("filterState"));
}

TEST (StoredSettings, AStoredStateWithBinaryAttributesChangesNothing)
{
    // Restored at every start: a state that threw here would stop every start.
    const std::unique_ptr<juce::AudioProcessor> fresh (createPluginFilter());
    const auto defaultNoteLength = fresh->getParameters()[0]->getValue();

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

        EXPECT_EQ (settings.containsKey ("audioSetup"), kept != nullptr) << stored;
        EXPECT_EQ (settings.getValue ("audioSetup"), juce::String (kept != nullptr ? kept : "")) << stored;
    }
}

TEST_F (SettingsFolder, AStateFileIsReadUpToTheLargestStateAndNoFurther)
{
    const auto stateFile = folder.getFile().getChildFile ("state.kestrix");
    const auto largest = blobOf (stateDocumentOfSize (maximumStateBytes));

    juce::MemoryBlock blob;
    ASSERT_TRUE (stateFile.replaceWithData (largest.getData(), largest.getSize()));
    EXPECT_EQ (readStateFile (stateFile, blob), StateFileRead::read);
    EXPECT_EQ (blob, largest);

    ASSERT_TRUE (stateFile.appendData ("x", 1));
    EXPECT_EQ (readStateFile (stateFile, blob), StateFileRead::tooLarge);

    EXPECT_EQ (readStateFile (folder.getFile().getChildFile ("missing"), blob), StateFileRead::unreadable);
    EXPECT_EQ (readStateFile (folder.getFile(), blob), StateFileRead::unreadable);

#if JUCE_LINUX || JUCE_BSD
    // Opening a FIFO to read waits for a writer unless it is opened without waiting.
    const auto fifo = folder.getFile().getChildFile ("fifo.kestrix");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ (readStateFile (fifo, blob), StateFileRead::unreadable);
#endif
}

#if JUCE_LINUX || JUCE_BSD
TEST_F (SettingsFolder, ASettingsPathThatIsNoPlainFileIsNeverRead)
{
    // A FIFO would block the start for ever, and /dev/zero never ends.
    ASSERT_EQ (::mkfifo (settingsFile.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_TRUE (openStandaloneSettings (options)->getAllProperties().getAllKeys().isEmpty());
    EXPECT_EQ (namesInFolder(), onlyTheSettingsFile());

    settingsFile.deleteFile();
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (settingsFile, false));
    EXPECT_TRUE (openStandaloneSettings (options)->getAllProperties().getAllKeys().isEmpty());
    EXPECT_TRUE (settingsFile.isSymbolicLink());
}
#endif
