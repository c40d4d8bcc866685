// Inputs large enough that any path costing more than linear time would take many seconds.
// CTest's timeout for this program is what fails them; nothing here measures time.

#include "support/ProcessorHarness.h"
#include "support/StateDocuments.h"

#include "StrictXml.h"

#include <gtest/gtest.h>

using namespace kestrix;

namespace
{
// The one PARAM would set the plate to 5 if it were taken. Each padding name carries its index, so
// none repeats and a duplicate cannot be the ground for refusal: a count of 2 adds a0="0" a1="1".
std::string elementWithAttributes (int count)
{
    std::string text = "<Parameters><PARAM id=\"KESTRIX\" value=\"5.0\"";
    for (int i = 0; i < count; ++i)
        text += " a" + std::to_string (i) + "=\"" + std::to_string (i) + "\"";
    return text + "/></Parameters>";
}
}

TEST (LargeState, ThousandsOfAttributesOnOneElementAreRefusedQuickly)
{
    ProcessorHarness host;
    // The plate starts at its default and not at 5, so taking the PARAM would change the saved
    // state.
    const auto before = savedState (host.processor);
    const auto blob = blobOf (elementWithAttributes (40000));

    restoreState (host.processor, blob);

    EXPECT_EQ (savedState (host.processor), before);
}

TEST (LargeState, MegabytesOfEntitiesOrAttributeNamesAreRefusedQuickly)
{
    std::string entities, names;

    for (int i = 0; i < 1000000; ++i)
        entities += "&amp;";

    // Descending names: each would go to the front of the framework's sorted pool of names.
    for (int i = 400000; i > 0; --i)
        names += " z" + std::to_string (1000000 + i) + "=\"\"";

    // Adding 1000000 gives every name seven digits, z1400000 down to z1000001, so text order is
    // number order; with bare numbers z99999 would sort after z400000.
    for (const auto& text : { "<Parameters><PARAM id=\"KESTRIX\" value=\"5.0\" note=\"" + entities + "\"/></Parameters>",
                              "<Parameters><PARAM id=\"KESTRIX\" value=\"5.0\"/><NOTE" + names + "/></Parameters>" })
    {
        ProcessorHarness host;
        const auto before = savedState (host.processor);
        const auto blob = blobOf (text);

        restoreState (host.processor, blob);

        EXPECT_EQ (savedState (host.processor), before);
    }
}

// 5eee has an exponent without digits, 51e01e0 one exponent after another, 5000 digits without
// end. Whether such a value is refused or clamped is left open; only a plate in range is asked
// for.
TEST (LargeState, AParameterValueOfMegabytesIsReadInOnePass)
{
    for (const auto* unit : { "e", "1e0", "0" })
    {
        ProcessorHarness host;
        std::string value = "5";
        while (value.size() < 4000000)
            value += unit;

        const auto blob = blobOf ("<Parameters><PARAM id=\"KESTRIX\" value=\"" + value + "\"/></Parameters>");
        restoreState (host.processor, blob);

        const auto plate = host.getPlain (ParameterSet::plate.id);
        // NaN fails both comparisons, so neither it nor an overflow to infinity can pass.
        EXPECT_TRUE (plate >= 0.0f && plate <= 16383.0f) << unit;
    }
}

TEST (LargeState, AStateOfTheLargestSizeIsRestoredAndMegabytesAreRefused)
{
    for (const auto& [numBytes, taken] : { std::pair { maximumStateBytes, true }, std::pair { (size_t) 4 << 20, false } })
    {
        ProcessorHarness host;
        const auto blob = blobOf (stateDocumentOfSize (numBytes));
        restoreState (host.processor, blob);

        EXPECT_FLOAT_EQ (host.getPlain (ParameterSet::plate.id), taken ? 5.0f : ParameterSet::plate.defaultValue) << numBytes;
    }
}

TEST (LargeState, DocumentsThatMisledTheOldGuardAreRefusedQuickly)
{
    for (const auto& text : { unknownEntityDocument (8 << 20), quoteInCommentDocument (8 << 20) })
    {
        ProcessorHarness host;
        const auto before = savedState (host.processor);
        const auto blob = blobOf (text);

        restoreState (host.processor, blob);

        EXPECT_EQ (savedState (host.processor), before);
    }
}

TEST (LargeDocument, MegabytesOfEntitiesAreReadInOnePassByTheStrictReader)
{
    // A budget as large as the document: only the parser's own cost is left.
    std::string text = "<a v=\"";
    // Each turn adds 15 bytes after the size check, so the attribute ends on a whole entity, at
    // most 14 bytes past 8 MB; element text fills the other half.
    while (text.size() < (8 << 20))
        text += "&amp;&#233;&lt;";
    text += "\">";
    while (text.size() < (16 << 20))
        text += "&amp;<![CDATA[x]]><!-- c -->";
    text += "</a>";

    const XmlBudget everything { text.size(), 1, 1, 2, 1 };
    const auto document = parseXmlStrictly (text.data(), text.size(), everything);

    ASSERT_NE (document, nullptr);
    // &#233; is U+00E9, two bytes in UTF-8, so each unit of 15 bytes must be read as three
    // characters.
    EXPECT_TRUE (document->getStringAttribute ("v").startsWith (juce::String::fromUTF8 ("&\xc3\xa9<")));
}

// Each turn puts two events at sample i and two at i + 1, where the next turn begins, so the input
// stays in order. A key is released one sample after its press, long before it returns 40 turns
// later.
TEST (LargeMidiBlock, HundredThousandEventsInOneBlock)
{
    ProcessorHarness host;
    std::vector<Event> events;

    for (int i = 0; i < 25000; ++i)
    {
        events.push_back (noteOn (40 + i % 40, 90, 1, i));
        // 613 is odd and shares no factor with 16384, so the wheel takes every value before one
        // repeats: turn 27 gives 16551, which wraps to 167.
        events.push_back (pitchWheel ((i * 613) % 16384, 1, i));
        events.push_back (controller (7, i % 128, 1, i + 1));
        events.push_back (noteOff (40 + i % 40, 1, i + 1));
    }

    const auto output = host.process (events);

    EXPECT_EQ (output.size(), 75000u);
    EXPECT_TRUE (std::is_sorted (output.begin(), output.end(), [] (const Event& a, const Event& b) { return a.position < b.position; }));
}

TEST (LargeHostAutomation, AMillionWritesOfAnyValueLeaveEveryParameterInRange)
{
    PitchStrumProcessor processor;
    const float values[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(), -1.0e30f, 1.0e30f, 0.37f, 2.0f, -0.5f };
    const auto& list = processor.getParameters();

    // All five parameters get one value before the next is taken: writes 0 to 4 are NaN, 5 to 9
    // infinity, and after 40 writes the values start again. getUnchecked leaves the index
    // unchecked in release builds, so 5 must not exceed the number of parameters.
    for (int i = 0; i < 1000000; ++i)
        list.getUnchecked (i % 5)->setValueNotifyingHost (values[(size_t) (i / 5) % std::size (values)]);

    for (const auto* definition : ParameterSet::all)
    {
        const auto live = processor.parameters.getRawParameterValue (definition->id)->load();
        EXPECT_TRUE (live >= definition->minimum && live <= definition->maximum) << definition->id << " " << live;
    }
}

// Every key byte of every channel pressed more often than the note-offs one key is owed: all
// that the processor owes is handed over in one pass.
TEST (LargeOwedNoteOffs, EveryKeyOfEveryChannelPressedOverAndOver)
{
    ProcessorHarness host;
    std::vector<Event> presses;

    // All 256 values of the key argument, past the 128 MIDI keys, on 16 channels: 4096 presses a
    // round, 81920 in 20 rounds, with no note-off among them.
    for (int key = 0; key < 256; ++key)
        for (int channel = 1; channel <= 16; ++channel)
            presses.push_back (noteOn (key, 100, channel));

    for (int round = 0; round < 20; ++round)
        host.process (presses);

    juce::MidiBuffer noteOffs;
    host.processor.takeOwedNoteOffs (noteOffs);

    // The debt is capped for each key on each channel, so further rounds add nothing to 4096 times
    // the cap.
    EXPECT_EQ ((size_t) noteOffs.getNumEvents(), presses.size() * StrumEngine::maximumNoteOffsForOneKey);
}

TEST (LargeState, AStateOfAsManyElementsAndAttributesAsTheBudgetAllowsIsWeighedInOnePass)
{
    // Every element at the most attributes, values that saving writes four times as long: the
    // weighing of the state as it would be saved walks all of it and still refuses it.
    const auto attributes = [] (const std::string& value) {
        std::string text;
        for (int i = 0; i < stateBudget.attributesPerElement; ++i)
            text += " a" + std::to_string (i) + "=\"" + value + "\"";
        return text;
    };

    // Both values are one character, so the two documents have the same size and shape. Saving
    // turns > into &gt;, so only the length of the saved form can tell them apart.
    for (const auto& [value, taken] : { std::pair<std::string, bool> { "1", true }, std::pair<std::string, bool> { ">", false } })
    {
        std::string text = "<Parameters><PARAM id=\"KESTRIX\" value=\"5.0\"/>";
        // With the root and the PARAM this makes four elements fewer than the budget's count.
        for (int i = 0; i < stateBudget.elements - 6; ++i)
            text += "<u" + attributes (value) + "/>";

        ProcessorHarness host;
        restoreState (host.processor, blobOf (text + "</Parameters>"));

        EXPECT_FLOAT_EQ (host.getPlain (ParameterSet::plate.id), taken ? 5.0f : ParameterSet::plate.defaultValue) << value;
    }
}
