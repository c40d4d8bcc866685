/*
 * Checks the bytes the processor saves, how a restored document sets each parameter, and which
 * input leaves the state as it was. A case's XML is wrapped into a blob by blobOf, or by
 * blobWithLength when the header has to be wrong, and handed to a processor by restoreState. The
 * outcome is read back as plain values through Values, or as the bytes of a new save, which also
 * show extra children that no parameter value reveals. Each test makes its own processors and
 * shares only constants, so their order does not matter.
 */
#include "support/ProcessorHarness.h"
#include "support/StateDocuments.h"

#include "StrictXml.h"

#include <gtest/gtest.h>

#include <random>
#include <tuple>

using namespace kestrix;

namespace
{
// What an untouched processor saves, to the byte: parameters sorted by id, whole numbers written
// with ".0", and one space instead of a line break after the declaration. A new parameter, id or
// default changes this text. The plate is stored as KESTRIX and power as BYPASS.
constexpr auto freshStateXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters>"
    "<PARAM id=\"BYPASS\" value=\"1.0\"/>"
    "<PARAM id=\"KESTRIX\" value=\"8192.0\"/>"
    "<PARAM id=\"NOTE_LENGTH\" value=\"200.0\"/>"
    "<PARAM id=\"OCTAVE_RANGE\" value=\"6.0\"/>"
    "<PARAM id=\"STRUM_ONLY\" value=\"0.0\"/>"
    "</Parameters>";

// The five plain values in the order the case tables list them: { 900, 2, 0, 8192, 1 } is a note
// length of 900, an octave range of 2, strum only at 0, the plate at 8192 and power at 1. All are
// floats, so a swapped pair would still compile.
struct Values
{
    float noteLength, octaveRange, strumOnly, plate, bypass;

    static Values of (const ProcessorHarness& host)
    {
        // clang-format off
            return { host.getPlain (ParameterSet::noteLength.id), host.getPlain (ParameterSet::octaveRange.id), host.getPlain (ParameterSet::strumOnly.id),
                     host.getPlain (ParameterSet::plate.id), host.getPlain (ParameterSet::power.id) };
        // clang-format on
    }

    // A NaN is unequal even to itself, so a NaN that reached a parameter fails this comparison as
    // well.
    bool operator== (const Values& o) const
    {
        // Restored values must match exactly, not nearly.
        return std::tie (noteLength, octaveRange, strumOnly, plate, bypass)
            == std::tie (o.noteLength, o.octaveRange, o.strumOnly, o.plate, o.bypass);
    }
};

std::ostream& operator<< (std::ostream& out, const Values& v)
{
    return out << v.noteLength << " " << v.octaveRange << " " << v.strumOnly << " " << v.plate << " " << v.bypass;
}

const Values defaults { 200.0f, 6.0f, 0.0f, 8192.0f, 1.0f };
}

//==============================================================================
TEST (StateBlob, FreshProcessorSavesTheExactBytes)
{
    PitchStrumProcessor processor;
    const auto blob = savedState (processor);
    const auto* bytes = static_cast<const juce::uint8*> (blob.getData());

    // Nine bytes are the frame around the text: four of magic, four of length and a closing zero.
    // The stored length counts the text alone. The assertion ends the test before the reads below
    // could run past a shorter blob.
    ASSERT_GT (blob.getSize(), 9u);
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);
    EXPECT_EQ (textOf (blob), freshStateXml);
    EXPECT_EQ (blob, blobOf (freshStateXml));
}

TEST (StateBlob, SavingReplacesWhateverTheBlockHeld)
{
    PitchStrumProcessor processor;
    juce::MemoryBlock blob ("leftover bytes that must go", 27);

    processor.getStateInformation (blob);
    EXPECT_EQ (blob, blobOf (freshStateXml));
}

TEST (StateBlob, RoundTripsChangedValuesAndKeepsOneLine)
{
    ProcessorHarness source, target;
    // All five values differ from their defaults, so a parameter that is not saved or not restored
    // shows up. 765.83 has no exact float form, so the digits written must lead back to the same
    // float.
    source.setPlain (ParameterSet::noteLength.id, 765.83f);
    source.setPlain (ParameterSet::octaveRange.id, 3.0f);
    source.setPlain (ParameterSet::strumOnly.id, 1.0f);
    source.setPlain (ParameterSet::plate.id, 100.5f);
    source.setPlain (ParameterSet::power.id, 0.0f);

    const auto blob = savedState (source.processor);
    restoreState (target.processor, blob);

    EXPECT_EQ (Values::of (target), Values::of (source));
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (blob.getData()), 0x21324356u);
    EXPECT_FALSE (textOf (blob).containsAnyOf ("\r\n"));
    EXPECT_EQ (savedState (target.processor), blob);
}

//==============================================================================
struct RestoreCase
{
    const char* description;
    std::string xml;
    Values expected;
};

class StateRestore : public ::testing::TestWithParam<RestoreCase>
{};

TEST_P (StateRestore, AppliesTheRestoreRules)
{
    ProcessorHarness host;
    // Note length starts at 900, not at its default of 200, so that two outcomes can be told
    // apart: a PARAM without a value attribute gives 200, while a PARAM that is absent altogether
    // leaves 900.
    host.setPlain (ParameterSet::noteLength.id, 900.0f);

    // Numbers are brought into range: 5000 becomes 1500, an octave range of 12 becomes 8, a plate
    // of -7 becomes 0. Text that gives no usable number, such as "nan" or an overlong exponent, is
    // passed over for its own parameter only, while the rest of the document still applies.
    restoreState (host.processor, blobOf (GetParam().xml));
    EXPECT_EQ (Values::of (host), GetParam().expected) << GetParam().description;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (Rules, StateRestore, ::testing::Values (
    RestoreCase { "missing value gives the default",
                  "<Parameters><PARAM id=\"NOTE_LENGTH\"/></Parameters>", { 200.0f, 6.0f, 0.0f, 8192.0f, 1.0f } },
    RestoreCase { "missing child keeps the current value",
                  "<Parameters><PARAM id=\"OCTAVE_RANGE\" value=\"2\"/></Parameters>", { 900.0f, 2.0f, 0.0f, 8192.0f, 1.0f } },
    RestoreCase { "out-of-range values are clamped",
                  "<Parameters><PARAM id=\"NOTE_LENGTH\" value=\"5000\"/><PARAM id=\"OCTAVE_RANGE\" value=\"12\"/>"
                  "<PARAM id=\"KESTRIX\" value=\"-7\"/></Parameters>", { 1500.0f, 8.0f, 0.0f, 0.0f, 1.0f } },
    RestoreCase { "floats snap to the 0.01 step",
                  "<Parameters><PARAM id=\"NOTE_LENGTH\" value=\"300.004\"/></Parameters>", { 300.0f, 6.0f, 0.0f, 8192.0f, 1.0f } },
    RestoreCase { "root tag letter case is ignored",
                  "<parameters><PARAM id=\"STRUM_ONLY\" value=\"1\"/><PARAM id=\"BYPASS\" value=\"0\"/></parameters>", { 900.0f, 6.0f, 1.0f, 8192.0f, 0.0f } },
    RestoreCase { "unknown children are ignored",
                  "<Parameters><PARAM id=\"VOLUME\" value=\"3\"/><Other/></Parameters>", { 900.0f, 6.0f, 0.0f, 8192.0f, 1.0f } },
    RestoreCase { "another root changes nothing",
                  "<Settings><PARAM id=\"OCTAVE_RANGE\" value=\"2\"/></Settings>", { 900.0f, 6.0f, 0.0f, 8192.0f, 1.0f } },
    RestoreCase { "a value that is not a number keeps the current value",
                  "<Parameters><PARAM id=\"NOTE_LENGTH\" value=\"nan\"/><PARAM id=\"KESTRIX\" value=\"-NaN\"/>"
                  "<PARAM id=\"OCTAVE_RANGE\" value=\"2\"/></Parameters>", { 900.0f, 2.0f, 0.0f, 8192.0f, 1.0f } },
    RestoreCase { "an exponent too long for any number keeps the current value",
                  "<Parameters><PARAM id=\"NOTE_LENGTH\" value=\"1e99999999999\"/><PARAM id=\"KESTRIX\" value=\"-5E-0000012345678901\"/></Parameters>",
                  { 900.0f, 6.0f, 0.0f, 8192.0f, 1.0f } },
    RestoreCase { "infinite values are clamped",
                  "<Parameters><PARAM id=\"NOTE_LENGTH\" value=\"inf\"/><PARAM id=\"KESTRIX\" value=\"-inf\"/></Parameters>",
                  { 1500.0f, 6.0f, 0.0f, 0.0f, 1.0f } },
    RestoreCase { "an attribute given twice is not XML and changes nothing",
                  "<Parameters><PARAM id=\"KESTRIX\" value=\"100\" value=\"750\"/></Parameters>", { 900.0f, 6.0f, 0.0f, 8192.0f, 1.0f } },
    RestoreCase { "text that is not XML changes nothing",
                  "<Parameters><PARAM id=", { 900.0f, 6.0f, 0.0f, 8192.0f, 1.0f } }));
// clang-format on

TEST (StateRestore, RestoredDocumentKeepsItsChildOrderAndExtraChildren)
{
    PitchStrumProcessor processor;
    // The children given stay first and in their order. The four parameters the document does not
    // name are appended by id with their current values, here the defaults. The "1" is rewritten
    // as "1.0".
    restoreState (processor, blobOf ("<Parameters><Extra a=\"1\"/><PARAM id=\"STRUM_ONLY\" value=\"1\"/></Parameters>"));

    EXPECT_EQ (textOf (savedState (processor)),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters>"
               "<Extra a=\"1\"/>"
               "<PARAM id=\"STRUM_ONLY\" value=\"1.0\"/>"
               "<PARAM id=\"BYPASS\" value=\"1.0\"/>"
               "<PARAM id=\"KESTRIX\" value=\"8192.0\"/>"
               "<PARAM id=\"NOTE_LENGTH\" value=\"200.0\"/>"
               "<PARAM id=\"OCTAVE_RANGE\" value=\"6.0\"/>"
               "</Parameters>");
}

struct BadBlobCase
{
    const char* description;
    std::vector<juce::uint8> bytes;
};

class BadBlob : public ::testing::TestWithParam<BadBlobCase>
{};

TEST_P (BadBlob, ChangesNothing)
{
    ProcessorHarness host;
    // 77 is neither the default of 8192 nor the 5 that many of the cases carry, so both a reset
    // and a partly applied document would show.
    host.setPlain (ParameterSet::plate.id, 77.0f);
    const auto before = savedState (host.processor);

    const auto& bytes = GetParam().bytes;
    restoreState (host.processor, bytes.data(), bytes.size());

    EXPECT_EQ (savedState (host.processor), before) << GetParam().description;
}

namespace
{
// Writes the length it is told, whether or not that fits the text, and adds no closing zero. 1000
// is 0x3E8 and is stored as E8 03 00 00. The text ends at its first zero byte, so it cannot
// contain one.
std::vector<juce::uint8> blobWithLength (juce::uint32 length, const char* text)
{
    std::vector<juce::uint8> bytes { 0x56, 0x43, 0x32, 0x21,
                                     (juce::uint8) length, (juce::uint8) (length >> 8),
                                     (juce::uint8) (length >> 16), (juce::uint8) (length >> 24) };
    for (auto* c = text; *c != 0; ++c)
        bytes.push_back ((juce::uint8) *c);
    return bytes;
}

// Accepted behind a proper header, where it sets the plate to 5; cases that use it unchanged
// therefore test the header.
const char* validText = "<Parameters><PARAM id=\"KESTRIX\" value=\"5\"/></Parameters>";

// Deep enough to overflow any thread's stack in a recursive parser.
std::vector<juce::uint8> nestedMillionsDeep()
{
    // No element is closed, and the text comes to 12 + 2,000,000 * 3 = 6,000,012 bytes.
    std::string text = "<Parameters>";
    for (int i = 0; i < 2000000; ++i)
        text += "<a>";
    return blobWithLength ((juce::uint32) text.size(), text.c_str());
}
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (Rules, BadBlob, ::testing::Values (
    BadBlobCase { "empty", {} },
    BadBlobCase { "eight bytes", { 0x56, 0x43, 0x32, 0x21, 1, 0, 0, 0 } },
    BadBlobCase { "wrong magic", [] { auto b = blobWithLength (55, validText); b[0] = 0x57; return b; }() },
    BadBlobCase { "zero length", blobWithLength (0, validText) },
    BadBlobCase { "negative length", blobWithLength (0x80000000u, validText) },
    BadBlobCase { "random bytes", { 0x12, 0x99, 0x00, 0x7f, 0xee, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06 } },
    BadBlobCase { "nested two million elements deep", nestedMillionsDeep() },
    BadBlobCase { "a multi-byte character cut off at the end", blobWithLength (1000, "<Parameters><PARAM id=\"KESTRIX\" value=\"5\"/></Parameters>\xe2\x82") },
    BadBlobCase { "a processing instruction inside an element",
                  blobWithLength (1000, "<?xml version=\"1.0\"?><Parameters><?pi x?>text<PARAM id=\"KESTRIX\" value=\"5\"/></Parameters>") },
    BadBlobCase { "an entity that expands to itself",
                  blobWithLength (1000, "<!DOCTYPE Parameters [<!ENTITY e \"&ae;\">]><Parameters><PARAM id=\"KESTRIX\" value=\"&e;\"/></Parameters>") },
    BadBlobCase { "a document type without entities",
                  blobWithLength (1000, "<!DOCTYPE Parameters><Parameters><PARAM id=\"KESTRIX\" value=\"5\"/></Parameters>") },
    BadBlobCase { "an entity XML does not define",
                  blobWithLength (1000, "<Parameters><PARAM id=\"KESTRIX\" value=\"5\" note=\"&Z;\"/></Parameters>") },
    BadBlobCase { "an unknown entity whose name runs past the quote", blobWithLength (100000, unknownEntityDocument (2000).c_str()) },
    BadBlobCase { "a comment holding a quote inside a tag", blobWithLength (100000, quoteInCommentDocument (2000).c_str()) },
    BadBlobCase { "a control character, which XML does not allow",
                  blobWithLength (1000, "<Parameters><PARAM id=\"KESTRIX\" value=\"5\" note=\"\x1e\"/></Parameters>") },
    BadBlobCase { "nesting deeper than a state may", []
                  {
                      // The root counts as a level, so this many elements below it go one level
                      // too deep. All are closed again, which keeps the document well-formed, and
                      // the PARAM in front would move the plate if it were applied before the
                      // refusal.
                      std::string text = "<Parameters><PARAM id=\"KESTRIX\" value=\"5\"/>";
                      for (int i = 0; i < stateBudget.depth; ++i)
                          text += "<a>";
                      for (int i = 0; i < stateBudget.depth; ++i)
                          text += "</a>";
                      return blobWithLength (100000, (text + "</Parameters>").c_str());
                  }() },
    BadBlobCase { "more distinct names than a state may hold", []
                  {
                      // The numbered names alone use up the budget; Parameters, PARAM, id and
                      // value then take it four over.
                      std::string text = "<Parameters><PARAM id=\"KESTRIX\" value=\"5\"/>";
                      for (int i = 0; i < stateBudget.distinctNames; ++i)
                          text += "<n" + std::to_string (i) + "/>";
                      return blobWithLength (100000, (text + "</Parameters>").c_str());
                  }() },
    BadBlobCase { "a binary attribute of negative size", blobWithLength (1000, "<Parameters base64:a=\"-1.\"/>") },
    BadBlobCase { "a binary attribute of hundreds of megabytes", blobWithLength (1000, "<Parameters base64:a=\"200000000.\"/>") },
    BadBlobCase { "a binary value whose text reads as a number",
                  blobWithLength (1000, "<Parameters><PARAM id=\"KESTRIX\" base64:value=\"9000.AAAA\"/></Parameters>") }));
// clang-format on

TEST (StateRestore, LengthBeyondTheDataIsCutToWhatIsThere)
{
    ProcessorHarness host;
    // The text is far shorter than the 100000 bytes the header claims. Reading has to stop at the
    // end of the data, where no closing zero follows either.
    const auto bytes = blobWithLength (100000, validText);

    restoreState (host.processor, bytes.data(), bytes.size());
    EXPECT_FLOAT_EQ (host.getPlain (ParameterSet::plate.id), 5.0f);
}

TEST (StateRestore, ValueThatIsNotANumberKeepsTheCurrentValueWhateverTheChildsTag)
{
    // The parameter tree binds every child whose "id" names a parameter, whatever its tag.
    for (auto* tag : { "PARAM", "OTHER" })
    {
        for (auto* value : { "nan", "-nan", "NaN" })
        {
            ProcessorHarness host;
            host.setPlain (ParameterSet::plate.id, 77.0f);

            restoreState (host.processor, blobOf (std::string ("<Parameters><") + tag + " id=\"KESTRIX\" value=\"" + value + "\"/></Parameters>"));

            EXPECT_EQ (host.getPlain (ParameterSet::plate.id), 77.0f) << tag << " " << value;
            // The restored tree could hold on to the attribute's text even though the parameter
            // kept 77, and the next save would then write it out again.
            EXPECT_FALSE (textOf (savedState (host.processor)).containsIgnoreCase ("nan")) << tag << " " << value;
        }
    }
}

//==============================================================================
namespace
{
// Holds count + 2 elements: the root, one PARAM and the children. Restoring adds the other four
// parameters, so the table's elements - 6 lands exactly on the budget and elements - 5 is one
// over.
std::string withChildren (int count, const std::string& child)
{
    std::string text = "<Parameters><PARAM id=\"KESTRIX\" value=\"5\"/>";
    for (int i = 0; i < count; ++i)
        text += child;
    return text + "</Parameters>";
}

// The root's name is one of the count, hence count - 1 numbered ones. No parameter is named, so
// restoring brings in PARAM, id and value; distinctNames - 3 plus these three fills the budget.
std::string withDistinctNames (int count)
{
    std::string text = "<Parameters>";
    for (int i = 0; i < count - 1; ++i)
        text += "<n" + std::to_string (i) + "/>";
    return text + "</Parameters>";
}

// The KESTRIX element has its id and the numbered attributes, and saving adds the value it lacks.
// With attributesPerElement - 2 others that makes exactly the budget. The names are numbered
// because a repeated attribute would not be XML.
std::string paramWithoutValue (int otherAttributes)
{
    std::string text = "<Parameters><PARAM id=\"KESTRIX\"";
    for (int i = 0; i < otherAttributes; ++i)
        text += " a" + std::to_string (i) + "=\"\"";
    return text + "/><PARAM id=\"NOTE_LENGTH\" value=\"40\"/></Parameters>";
}
}

struct RoundTripCase
{
    const char* description;
    std::string xml;
    // Whether the document replaces the state. It is judged with what saving will add, so one that
    // fits as it stands can still be refused.
    bool taken;
};

class StateRoundTrip : public ::testing::TestWithParam<RoundTripCase>
{};

// Whatever is saved has to be accepted again. If growth in saving were not counted on the way in,
// a document could be taken whose own save is then refused.
TEST_P (StateRoundTrip, RestoreSaveRestoreSaveGivesTheSameBytesAndValues)
{
    ProcessorHarness first, second;
    first.setPlain (ParameterSet::plate.id, 77.0f);
    const auto before = savedState (first.processor);

    restoreState (first.processor, blobOf (GetParam().xml));
    const auto saved = savedState (first.processor);
    // The saved bytes decide, not the values: the document of distinct names holds no parameter,
    // so when it is taken the plate stays at 77 and only the extra children differ.
    EXPECT_EQ (saved != before, GetParam().taken);

    restoreState (second.processor, saved);
    EXPECT_EQ (Values::of (second), Values::of (first));
    // The first save may word the document differently, "5" as "5.0" for example; from then on the
    // bytes must no longer change. For a refused document, saved is the earlier state, and the
    // same holds.
    EXPECT_EQ (savedState (second.processor), saved);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (Documents, StateRoundTrip, ::testing::Values (
    RoundTripCase { "the framework's own text", stateDocumentOfSize (1000), true },
    RoundTripCase { "the largest state", stateDocumentOfSize (maximumStateBytes), true },
    RoundTripCase { "one byte more than the largest state", stateDocumentOfSize (maximumStateBytes + 1), false },
    RoundTripCase { "characters that saving writes as entities, up to the largest state once saved",
                    stateDocumentThatSavesAs (maximumStateBytes), true },
    RoundTripCase { "one byte more once saved", stateDocumentThatSavesAs (maximumStateBytes + 1), false },
    RoundTripCase { "values that saving writes longer",
                    "<Parameters><PARAM id=\"KESTRIX\" value=\"5\"/><PARAM id=\"NOTE_LENGTH\" value=\"765.83\"/></Parameters>", true },
    RoundTripCase { "characters that saving writes as entities",
                    "<Parameters><PARAM id=\"KESTRIX\" value=\"5\"/><NOTE t=\"&#233;&quot;&lt;&gt;&amp;&#9;\xc3\xa9\" u='\"^`'/></Parameters>", true },
    RoundTripCase { "elements up to the budget once the missing parameters join them",
                    withChildren (stateBudget.elements - 6, "<u/>"), true },
    RoundTripCase { "one element more than that", withChildren (stateBudget.elements - 5, "<u/>"), false },
    RoundTripCase { "a parameter without its value and as many other attributes as saving leaves room for",
                    paramWithoutValue (stateBudget.attributesPerElement - 2), true },
    RoundTripCase { "one attribute more than that", paramWithoutValue (stateBudget.attributesPerElement - 1), false },
    RoundTripCase { "distinct names up to the budget once the missing parameters' names join them",
                    withDistinctNames (stateBudget.distinctNames - 3), true },
    RoundTripCase { "one name more than that", withDistinctNames (stateBudget.distinctNames - 2), false },
    RoundTripCase { "an unknown entity whose name runs past the quote", unknownEntityDocument (2000), false },
    RoundTripCase { "a comment holding a quote inside a tag", quoteInCommentDocument (2000), false }));
// clang-format on

TEST (StateRestore, NullDataChangesNothing)
{
    ProcessorHarness host;
    // The size of 100 goes with no data at all, so the pointer has to be looked at before anything
    // is read.
    host.processor.setStateInformation (nullptr, 100);

    EXPECT_EQ (Values::of (host), defaults);
}

TEST (StateRestore, RestoredPlateMoveStrumsInTheNextBlock)
{
    ProcessorHarness host;
    host.setPlain (ParameterSet::octaveRange.id, 1.0f);
    host.setPlain (ParameterSet::plate.id, 0.0f);
    host.process ({ noteOn (60), noteOn (64) });

    // The document names the plate alone, so the octave range of 1 stays. The two notes of the
    // block before are still held.
    restoreState (host.processor, blobOf ("<Parameters><PARAM id=\"KESTRIX\" value=\"16383\"/></Parameters>"));
    // This block has no input of its own. The plate's jump from 0 to 16383 came from the restore,
    // and it still has to play, giving the one note 64.
    EXPECT_EQ (host.process(), std::vector<Event> { noteOn (64) });
}

TEST (HostileInput, RandomBlobsLeaveTheValuesInRange)
{
    ProcessorHarness host;
    std::mt19937 random (99);
    std::uniform_int_distribution<int> byte (0, 255), size (0, 300);
    const auto valid = savedState (host.processor);

    for (int i = 0; i < 2000; ++i)
    {
        std::vector<juce::uint8> bytes ((size_t) size (random));
        for (auto& b : bytes)
            b = (juce::uint8) byte (random);

        // Half of them start as a real blob, so the parser sees damaged XML too.
        if (i % 2 == 0)
            std::copy_n (static_cast<const juce::uint8*> (valid.getData()), std::min (bytes.size(), valid.getSize() / 2), bytes.begin());

        // One host takes all 2000 blobs, so damage left by one of them is still there when the
        // next arrives.
        host.processor.setStateInformation (bytes.data(), (int) bytes.size());

        const auto values = Values::of (host);
        // A NaN makes both comparisons false, so it fails here like a value out of range.
        ASSERT_TRUE (values.noteLength >= 20.0f && values.noteLength <= 1500.0f);
        ASSERT_TRUE (values.octaveRange >= 1.0f && values.octaveRange <= 8.0f);
        ASSERT_TRUE (values.plate >= 0.0f && values.plate <= 16383.0f);
    }

    EXPECT_EQ (juce::ByteOrder::littleEndianInt (savedState (host.processor).getData()), 0x21324356u);
}
