/*
 * Checks what the plug-in library reports when a host scans it: one effect, its components with
 * their ids and properties, and the context fields each component declares. The successful scan is
 * read through kestrixScan, while FailedScan runs scans of its own in which the host refuses one
 * step. Those compare the error code, the log and the state left behind. The remaining entry
 * points of the library are called directly.
 */
#include "AAXHost.h"

#include <gtest/gtest.h>

#include <set>

using namespace host;

namespace
{
// Unpacks an id with the highest byte first, so 0x6A636262 reads "jcbb".
std::string fourChars (std::int32_t id)
{
    // Unsigned, so that shifting an id with its top bit set brings in zeros and not copies of the
    // sign.
    const auto u = (std::uint32_t) id;
    return { char (u >> 24), char ((u >> 16) & 0xff), char ((u >> 8) & 0xff), char (u & 0xff) };
}

// The format letter of each component, in registration order.
const std::string formatLetters = "bcdefghijmnklopqrstuvwxyzABCDEFGHI";
}

TEST (Scan, DescribesOneKestrixMidiEffect)
{
    const auto& s = kestrixScan();

    ASSERT_EQ (s.result, result::ok);
    EXPECT_NE (s.pluginDefinition, nullptr);
    EXPECT_EQ (s.effect.names, std::vector<std::string> { "Kestrix" });
    EXPECT_EQ (s.effect.categories, std::vector<std::uint32_t> { 0x00010000 });
    EXPECT_NE (s.effect.createParameters, nullptr);
    EXPECT_NE (s.effect.createGUI, nullptr);
    // The whole list is compared, so order and repetition count too: the package name is expected
    // twice.
    EXPECT_EQ (s.calls, (std::vector<std::string> { "effect com.Marovane.Kestrix", "manufacturer Marovane",
                                                    "package name Kestrix", "package name Kestrix",
                                                    "package version 65536" }));
}

TEST (Scan, RegistersThirtyFourComponentsWithDistinctPluginIds)
{
    const auto& components = kestrixScan().effect.components;
    ASSERT_EQ (components.size(), formatLetters.size());

    std::set<std::int32_t> nativeIds, audioSuiteIds;

    for (size_t i = 0; i < components.size(); ++i)
    {
        const auto& c = components[i];
        // The letter is doubled to fill the last two characters of the id. Component 0 gives "bb",
        // hence "jcbb" and "jybb"; component 9 gives "mm", because m and n come before k and l in
        // the table.
        const auto letter = std::string (2, formatLetters[i]);
        SCOPED_TRACE ("component " + std::to_string (i));

        EXPECT_EQ (fourChars (c.property (Property::nativePluginId)), "jc" + letter);
        EXPECT_EQ (fourChars (c.property (Property::audioSuitePluginId)), "jy" + letter);
        EXPECT_EQ (c.property (Property::manufacturerId), 0x4D616E75);
        EXPECT_EQ (c.property (Property::productId), 0x46306877);
        EXPECT_EQ (c.property (Property::inputStemFormat), c.property (Property::outputStemFormat));
        EXPECT_EQ (c.property (Property::canBypass), 1);
        EXPECT_EQ (c.property (Property::multiMonoSupport), 1);
        EXPECT_EQ (c.property (Property::usesTransport), 1);
        // Unlike the lookups above, this one has to throw instead of returning a value.
        EXPECT_THROW (c.property (Property::usesClientGui), std::runtime_error);
        EXPECT_NE (c.processProc, nullptr);

        nativeIds.insert (c.property (Property::nativePluginId));
        audioSuiteIds.insert (c.property (Property::audioSuitePluginId));
    }

    // A set drops duplicates, so each one reaches the number of components only if no id occurs
    // twice. The native and AudioSuite ids are counted apart.
    EXPECT_EQ (nativeIds.size(), components.size());
    EXPECT_EQ (audioSuiteIds.size(), components.size());
    EXPECT_EQ (components.front().property (Property::inputStemFormat), 1);
    EXPECT_EQ (components[1].property (Property::inputStemFormat), 65538);
}

TEST (Scan, EveryComponentDeclaresTheContextFieldsInOrder)
{
    const std::vector<std::string> expected {
        "audio in 0", "audio out 1", "buffer length 2", "data in 3 4",
        "midi in Kestrix 65535 4", "midi out Kestrix Out 65535 5",
        "private 6 8", "private 7 4", "private 8 8", "private 9 8"
    };

    for (const auto& c : kestrixScan().effect.components)
        EXPECT_EQ (c.fields, expected);
}

TEST (Scan, OtherEntryPointsAnswerAsExpected)
{
    auto& library = kestrix();
    // Starts as a non-null address, so the null expected below proves that registerComponent wrote
    // to it.
    const void* definition = &library;
    std::uint64_t version = 0;

    EXPECT_EQ (library.registerComponent (0, &definition), result::ok);
    EXPECT_EQ (definition, nullptr);
    EXPECT_EQ (library.getClassFactory (&definition), result::unimplemented);
    EXPECT_EQ (library.getSDKVersion (&version), result::ok);
    EXPECT_EQ (version, aaxstandin::sdkVersion);
    EXPECT_EQ (library.canUnloadNow(), 0);
}

//==============================================================================
struct FailedScanCase
{
    const char* name;
    // The step of the scan at which the host refuses or throws.
    Refusal refusal;
    Result expected;
    // Empty when the effect descriptor is refused, where the host's own code -20004 comes straight
    // back. The later refusals all end in -20042, and only the log tells the cause: a refused
    // property logs -20009, for instance.
    std::vector<std::string> log;
};

// Test names carry the printed parameter, so print something stable.
void PrintTo (const FailedScanCase& c, std::ostream* os) { *os << c.name; }

class FailedScan : public testing::TestWithParam<FailedScanCase>
{};

TEST_P (FailedScan, AnswersTheErrorAndLogsIt)
{
    const auto s = scan (kestrix(), GetParam().refusal);

    EXPECT_EQ (s.result, GetParam().expected);
    EXPECT_EQ (s.log, GetParam().log);
    EXPECT_EQ (s.pluginDefinition, nullptr);
    // A scan that fails halfway must not leave objects behind that would keep the library loaded.
    EXPECT_EQ (kestrix().canUnloadNow(), 0);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (Scan, FailedScan, testing::Values (
    FailedScanCase { "NoEffectDescriptor", Refusal::effectDescriptor, -20004, {} },
    FailedScanCase { "NoComponentDescriptor", Refusal::componentDescriptor, -20042, { "AAXRegisterPlugin exception caught: AAX error -20004" } },
    FailedScanCase { "PropertyRefused", Refusal::property, -20042, { "AAXRegisterPlugin exception caught: AAX error -20009" } },
    FailedScanCase { "PropertyThrows", Refusal::propertyThrowsStd, -20042, { "AAXRegisterPlugin exception caught: host refused the property" } },
    FailedScanCase { "PropertyThrowsNonStandard", Refusal::propertyThrowsUnknown, -20042, { "AAXRegisterPlugin exception caught: unknown" } }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });
// clang-format on
