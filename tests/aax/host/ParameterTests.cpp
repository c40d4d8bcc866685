/*
 * Tests the parameters from both sides: the normalised values a host sets and reads, and the plain
 * values the plug-in stores in its state text. Host writes must reach the state without being
 * reported back, while changes made by incoming MIDI must be reported. Values outside 0 to 1, or
 * not numbers at all, must never leave a parameter or the stored state out of range.
 */
#include "InstanceFixture.h"

#include <cmath>
#include <map>

using namespace host;

struct ParameterCase
{
    std::string id, name, shortName;
    bool discrete;
    std::int32_t steps;
    double defaultValue;
};

TEST_F (KestrixInstance, ShowsSixParametersInOrder)
{
    // Continuous defaults are written as distance from the minimum over the width of the range.
    // NOTE_LENGTH runs from 20 to 1500, so 180 / 1480 stands for 200; OCTAVE_RANGE runs from 1 to
    // 8, so 5 / 7 stands for 6.
    const std::vector<ParameterCase> expected {
        { "NOTE_LENGTH", "Note Length", "Note", false, 2048, 180.0 / 1480.0 },
        { "OCTAVE_RANGE", "Octave Range", "Octa", false, 8, 5.0 / 7.0 },
        { "STRUM_ONLY", "Strum Only", "Stru", true, 2, 0.0 },
        { "KESTRIX", "Kestrix", "Kest", false, 2048, 8192.0 / 16383.0 },
        { "BYPASS", "Bypass", "Bypa", true, 2, 1.0 },
        { "MasterBypassID", "Master Bypass", "Mast", true, 2, 0.0 }
    };

    ASSERT_EQ (instance.parameters().getNumParameters(), (std::int32_t) expected.size());

    for (std::int32_t i = 0; i < (std::int32_t) expected.size(); ++i)
    {
        aaxstandin::ParameterInfo info;
        ASSERT_EQ (instance.parameters().getParameterInfo (i, info), aaxstandin::result::ok);
        const auto& e = expected[(size_t) i];
        SCOPED_TRACE (e.id);

        EXPECT_EQ (info.id, e.id);
        EXPECT_EQ (info.name, e.name);
        EXPECT_EQ (info.shortName, e.shortName);
        EXPECT_EQ (info.discrete, e.discrete);
        EXPECT_EQ (info.numSteps, e.steps);
        EXPECT_NEAR (info.defaultValue, e.defaultValue, 1.0e-6);
        EXPECT_NEAR (instance.value (e.id), e.defaultValue, 1.0e-6);
        EXPECT_TRUE (info.automatable);
    }
}

TEST_F (KestrixInstance, HostValuesReachTheProcessorWithoutEcho)
{
    instance.setValue ("NOTE_LENGTH", 0.5);
    instance.setValue ("OCTAVE_RANGE", 0.0);

    // Halfway through 20 to 1500 is 20 + 0.5 * 1480 = 760, and 0.0 is the lowest octave range, 1.
    EXPECT_NE (stateText().find ("id=\"NOTE_LENGTH\" value=\"760.0\""), std::string::npos);
    EXPECT_NE (stateText().find ("id=\"OCTAVE_RANGE\" value=\"1.0\""), std::string::npos);
    EXPECT_TRUE (instance.automation.empty());
}

TEST_F (KestrixInstance, HostValuesThatAreNotNumbersChangeNothing)
{
    instance.setValue ("NOTE_LENGTH", 0.5);
    instance.setValue ("NOTE_LENGTH", std::nan (""));

    EXPECT_DOUBLE_EQ (instance.value ("NOTE_LENGTH"), 0.5);
    // The state is checked as well as the host's value, since the two could differ if only one
    // side ignored the NaN.
    EXPECT_NE (stateText().find ("id=\"NOTE_LENGTH\" value=\"760.0\""), std::string::npos);
}

TEST_F (KestrixInstance, MasterBypassFeedsTheBypassPort)
{
    EXPECT_EQ (instance.bypassPort(), 0);
    instance.setValue ("MasterBypassID", 1.0);
    EXPECT_EQ (instance.bypassPort(), 1);
    instance.setValue ("MasterBypassID", 0.0);
    EXPECT_EQ (instance.bypassPort(), 0);
}

TEST_F (KestrixInstance, EngineWritesAreReportedToTheHost)
{
    // Controller 1 at 127 takes NOTE_LENGTH to its top, and a pitch bend with both data bytes zero
    // takes KESTRIX to its bottom. The reports follow the order of the packets, with no touch or
    // release around them.
    instance.process ({ packet (0, { 0xb0, 1, 127 }), packet (1, { 0xe0, 0, 0 }) }, 64);

    EXPECT_EQ (instance.automation, (std::vector<std::string> { "value NOTE_LENGTH", "value KESTRIX" }));
    EXPECT_NEAR (instance.value ("NOTE_LENGTH"), 1.0, 1.0e-6);
    EXPECT_NEAR (instance.value ("KESTRIX"), 0.0, 1.0e-6);
}

TEST_F (KestrixInstance, HostValuesOutsideTheRangeNeverReachTheProcessorUnclamped)
{
    // NaN keeps the previous value, which the loop sets to 0.5. Infinities and finite values
    // outside the range go to the nearer end, and a tiny positive number is already in range.
    const struct
    {
        double value, expected;
    } cases[] {
        { std::nan (""), 0.5 },
        { HUGE_VAL, 1.0 },
        { -HUGE_VAL, 0.0 },
        { -0.25, 0.0 },
        { 7.0, 1.0 },
        { 1.0e300, 1.0 },
        { -1.0e-300, 0.0 },
        { 4.9e-324, 4.9e-324 }
    };

    for (const auto* id : { "NOTE_LENGTH", "OCTAVE_RANGE", "STRUM_ONLY", "KESTRIX", "BYPASS", "MasterBypassID" })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (id) + " set to " + std::to_string (c.value));
            instance.setValue (id, 0.5);
            instance.setValue (id, c.value);

            const auto shown = instance.value (id);
            EXPECT_TRUE (std::isfinite (shown));
            // The host reads back its own number without rounding to a step: STRUM_ONLY has two
            // steps but still shows 0.5 after the NaN.
            EXPECT_DOUBLE_EQ (shown, c.expected);
        }
    }

    // Every stored plain value is a number within its parameter's range.
    const auto text = stateText();
    // clang-format off
    const std::map<std::string, std::pair<double, double>> ranges {
        { "NOTE_LENGTH", { 20.0, 1500.0 } }, { "OCTAVE_RANGE", { 1.0, 8.0 } }, { "STRUM_ONLY", { 0.0, 1.0 } },
        { "KESTRIX", { 0.0, 16383.0 } }, { "BYPASS", { 0.0, 1.0 } }
    };
    // clang-format on

    for (const auto& [id, range] : ranges)
    {
        const auto key = "id=\"" + id + "\" value=\"";
        const auto at = text.find (key);
        ASSERT_NE (at, std::string::npos) << id;

        // The text from the value onwards is passed whole, as std::stod stops at the closing
        // quote.
        const auto stored = std::stod (text.substr (at + key.size()));
        EXPECT_TRUE (std::isfinite (stored)) << id;
        EXPECT_GE (stored, range.first) << id;
        EXPECT_LE (stored, range.second) << id;
    }
}
