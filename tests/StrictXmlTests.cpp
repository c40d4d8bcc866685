/*
 * Checks which documents the strict reader takes and what tree it builds from them. A refusal is a
 * null result, and two tiny budgets let short documents reach their bounds. The framework's own
 * parser and writer serve as the measure for character references, round trips and byte counts.
 * Random values come from fixed seeds, so a failure comes back on the next run.
 */
#include "StrictXml.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace kestrix;

namespace
{
// Small enough that each bound is reached by a short document.
constexpr XmlBudget small { 200, 4, 2, 5, 3, 2 };

std::string repeated (const std::string& text, int count)
{
    std::string result;
    for (int i = 0; i < count; ++i)
        result += text;
    return result;
}

struct ReaderCase
{
    const char* description;
    std::string text;
    bool accepted;
};

class StrictReader : public ::testing::TestWithParam<ReaderCase>
{};
}

// The bounds of small, in order: 200 bytes, 4 elements, 2 attributes per element, 5 distinct
// names, 3 levels and 2 escaped characters per value. Element and attribute names share one count,
// the root is level one, and a raw non-ASCII character counts as escaped. The byte cases put 191
// or 192 times x into a frame of 9 bytes, which makes 200 or 201.
TEST_P (StrictReader, TakesOnlyWellFormedDocumentsWithinTheBudget)
{
    const auto& text = GetParam().text;
    // The size is passed along with the pointer, so the case with a zero byte really hands over
    // the bytes after the root.
    EXPECT_EQ (parseXmlStrictly (text.data(), text.size(), small) != nullptr, GetParam().accepted) << GetParam().description;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (Documents, StrictReader, ::testing::Values (
    ReaderCase { "a declaration and an element", "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <a b=\"1\"/>", true },
    ReaderCase { "text, comments and CDATA between elements", "<a>text<!-- c --><![CDATA[<x>]]><b/></a>", true },
    ReaderCase { "a document type", "<!DOCTYPE a><a/>", false },
    ReaderCase { "an entity declaration", "<!DOCTYPE a [<!ENTITY e \"x\">]><a b=\"&e;\"/>", false },
    ReaderCase { "a processing instruction", "<a><?pi x?></a>", false },
    ReaderCase { "an entity XML does not define", "<a b=\"&Z;\"/>", false },
    ReaderCase { "an attribute given twice", "<a b=\"1\" b=\"2\"/>", false },
    ReaderCase { "an attribute the framework reads as binary", "<a base64:b=\"1.AA\"/>", false },
    ReaderCase { "an attribute named like one", "<a base64b=\"\" c:base64=\"\"/>", true },
    ReaderCase { "malformed UTF-8", "<a b=\"\xe2\x82\"/>", false },
    ReaderCase { "a control character", "<a b=\"\x01\"/>", false },
    ReaderCase { "junk after the element", "<a/><b/>", false },
    ReaderCase { "an element left open", "<a><b/>", false },
    ReaderCase { "text up to a zero byte, which ends it", std::string ("<a/>\0junk", 9), true },
    ReaderCase { "as many elements as the budget", "<a><b/><b/><b/></a>", true },
    ReaderCase { "one element more", "<a><b/><b/><b/><b/></a>", false },
    ReaderCase { "as many attributes as the budget", "<a b=\"\" c=\"\"/>", true },
    ReaderCase { "one attribute more", "<a b=\"\" c=\"\" d=\"\"/>", false },
    ReaderCase { "as many distinct names as the budget", "<a b=\"\"><c d=\"\"/><e/></a>", true },
    ReaderCase { "one name more", "<a b=\"\"><c d=\"\"/><e f=\"\"/></a>", false },
    ReaderCase { "as deep as the budget", "<a><a><a/></a></a>", true },
    ReaderCase { "one level deeper", "<a><a><a><a/></a></a></a>", false },
    ReaderCase { "as many escaped characters as the budget", "<a b=\"&amp;\xc3\xa9\"/>", true },
    ReaderCase { "one escaped character more", "<a b=\"&amp;&lt;x\xc3\xa9\"/>", false },
    ReaderCase { "as many escaped characters as the budget in each of two values", "<a b=\"&amp;&lt;\" c=\"&gt;\xc3\xa9\"/>", true },
    ReaderCase { "as many bytes as the budget", "<a b=\"" + repeated ("x", 200 - 9) + "\"/>", true },
    ReaderCase { "one byte more", "<a b=\"" + repeated ("x", 200 - 8) + "\"/>", false }));
// clang-format on

TEST (StrictReader, BuildsTheTreeTheFrameworkWouldWithoutTheText)
{
    // The declaration names ISO-8859-1, yet the bytes C3 A9 are read as UTF-8 and come back as the
    // one character 233; by the declaration they would be two. The text t and the comment leave no
    // trace in the tree.
    const std::string text = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a b=\"&#233;&amp;\">t<c d='\xc3\xa9'/><!-- x --></a>";
    const auto document = parseXmlStrictly (text.data(), text.size(), stateBudget);

    ASSERT_NE (document, nullptr);
    EXPECT_EQ (document->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()),
               "<a b=\"&#233;&amp;\"><c d=\"&#233;\"/></a>");
}

namespace
{
// Goes through UTF-32 so that values such as 0xd800, which valid UTF-8 cannot hold, get into a
// string. The added zero is needed because the pointer carries no length.
juce::String fromCodePoints (std::initializer_list<juce::juce_wchar> codePoints)
{
    std::vector<juce::juce_wchar> text (codePoints);
    text.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (text.data()));
}

struct ReferenceCase
{
    const char* description;
    std::string value;
    juce::String readAs;
};

class ForbiddenReferences : public ::testing::TestWithParam<ReferenceCase>
{};
}

TEST_P (ForbiddenReferences, AreReadAsTheFrameworkReadsThem)
{
    const auto text = "<a b=\"" + GetParam().value + "\"/>";
    const auto document = parseXmlStrictly (text.data(), text.size(), stateBudget);

    ASSERT_NE (document, nullptr) << GetParam().description;
    EXPECT_EQ (document->getStringAttribute ("b"), GetParam().readAs) << GetParam().description;
    // The table fixes the expected text, and the framework's parser has to agree with it, so a
    // change on either side is noticed.
    EXPECT_EQ (document->getStringAttribute ("b"), juce::parseXML (text)->getStringAttribute ("b")) << GetParam().description;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (Values, ForbiddenReferences, ::testing::Values (
    ReferenceCase { "a control character", "x&#1;y", fromCodePoints ({ 'x', 1, 'y' }) },
    ReferenceCase { "a control character in hex", "&#x1f;", fromCodePoints ({ 0x1f }) },
    ReferenceCase { "the two noncharacters XML forbids", "&#65534;&#xffff;", fromCodePoints ({ 0xfffe, 0xffff }) },
    ReferenceCase { "lone surrogates", "&#55296;&#xdfff;", fromCodePoints ({ 0xd800, 0xdfff }) },
    ReferenceCase { "the mark the reader stands them in with", "&#64976;\xef\xb7\x90", fromCodePoints ({ 0xfdd0, 0xfdd0 }) },
    ReferenceCase { "the mark before a character of the stand-ins' plane", "\xef\xb7\x90\xf4\x80\x80\x81",
                    fromCodePoints ({ 0xfdd0, 0x100001 }) },
    ReferenceCase { "references XML allows", "&#9;&#10;&#233;&#x10ffff;&amp;", fromCodePoints ({ 9, 10, 0xe9, 0x10ffff, '&' }) }));
// clang-format on

TEST (StrictReader, LeavesOutAnElementWithAReferencePastTheLastCodePoint)
{
    // The first two are 0x110000, one past the last code point, the third does not fit in 64 bits,
    // and zero is treated like them.
    for (const auto* reference : { "&#1114112;", "&#x110000;", "&#99999999999999999999;", "&#0;" })
    {
        const auto text = std::string ("<a><b c=\"") + reference + "\"><d/></b><e f=\"&#1;\"/></a>";
        const auto document = parseXmlStrictly (text.data(), text.size(), stateBudget);

        ASSERT_NE (document, nullptr) << reference;
        // The element b goes with its child d, while its sibling e stays and keeps its reference
        // to character 1.
        EXPECT_EQ (document->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()), "<a><e f=\"&#1;\"/></a>") << reference;

        // On the root there is nothing left to return, so the result is null.
        const auto alone = std::string ("<a c=\"") + reference + "\"/>";
        EXPECT_EQ (parseXmlStrictly (alone.data(), alone.size(), stateBudget), nullptr) << reference;
    }
}

TEST (StrictReader, RefusesMalformedReferences)
{
    // No digits, no hex digits, no semicolon, a letter in a decimal number and a capital X. These
    // break the syntax, so the whole document is refused, not one element.
    for (const auto* text : { "<a b=\"&#;\"/>", "<a b=\"&#x;\"/>", "<a b=\"&#1\"/>", "<a b=\"&#1a;\"/>", "<a b=\"&#X1;\"/>" })
        EXPECT_EQ (parseXmlStrictly (text, std::strlen (text), stateBudget), nullptr) << text;
}

TEST (StrictReader, ReadsBackAnyValueTheFrameworksWriterWrites)
{
    // Any code point the framework's strings hold, weighted towards the ones XML forbids.
    juce::Random random (20261215);
    const auto randomCodePoint = [&random]() -> juce::juce_wchar {
        switch (random.nextInt (6))
        {
            // Ranges leave out their end, so this gives 1 to 0x1f. Zero never comes up in any
            // case, as it would end the string.
            case 0: return (juce::juce_wchar) random.nextInt ({ 1, 0x20 });
            case 1: return (juce::juce_wchar) random.nextInt ({ 0xd800, 0xe000 });
            // Holds the reader's mark 0xfdd0 as well as the noncharacters 0xfffe and 0xffff.
            case 2: return (juce::juce_wchar) random.nextInt ({ 0xfdd0, 0x10000 });
            case 3: return (juce::juce_wchar) random.nextInt ({ 0x100000, 0x110000 });
            case 4: return (juce::juce_wchar) random.nextInt ({ 0x20, 0x80 });
            default: return (juce::juce_wchar) random.nextInt ({ 1, 0x110000 });
        }
    };

    for (int i = 0; i < 2000; ++i)
    {
        std::vector<juce::juce_wchar> codePoints ((size_t) random.nextInt (24));

        for (auto& c : codePoints)
            c = randomCodePoint();

        codePoints.push_back (0);
        const juce::String value (juce::CharPointer_UTF32 (codePoints.data()));

        juce::XmlElement element ("a");
        element.setAttribute ("b", value);
        const auto written = element.toString();
        const auto document = parseXmlStrictly (written, stateBudget);

        ASSERT_NE (document, nullptr) << written;
        ASSERT_EQ (document->getStringAttribute ("b"), value) << written;
    }
}

TEST (StrictReader, StandsInForReferencesAndMarksInLinearTime)
{
    // Megabytes of what the reader stands in for: CTest's timeout catches a cost beyond linear.
    const auto read = [] (const std::string& value) {
        const auto text = "<a b=\"" + value + "\"/>";
        // Five bounds are given and the rest are left to their defaults. The first, 64 MiB, is
        // well above the longest text read here, which is just over 16 MiB.
        const auto document = parseXmlStrictly (text.data(), text.size(), { 64 << 20, 4, 2, 5, 3 });
        return document != nullptr ? document->getStringAttribute ("b").length() : -1;
    };

    EXPECT_EQ (read (repeated ("&#1;", 1 << 20)), 1 << 20);
    EXPECT_EQ (read (repeated ("\xef\xb7\x90", 1 << 20)), 1 << 20);
    // Leading zeros do not count: 16 MiB of them before the 1 still make one character.
    EXPECT_EQ (read ("&#" + std::string (16 << 20, '0') + "1;"), 1);
}

namespace
{
// Bytes the framework copies: for each entity, the whole value read back.
constexpr XmlBudget copyBudget { 200, 4, 3, 5, 3, 1000, 12 };
}

// Each entity costs the length of the whole value as read back, and the costs of a document's
// values add up. Two entities in "&&xxxx" cost 2 * 6 = 12, the last bound of copyBudget; one x
// more makes 14. Two values with one entity each cost 6 + 6 = 12, or 6 + 7 = 13.
TEST (StrictReader, KeepsTheBytesTheFrameworksParserCopiesWithinTheBudget)
{
    // clang-format off
    const std::pair<const char*, bool> cases[] {
        { "<a b=\"&amp;&amp;xxxx\"/>", true },           // 2 entities in 6 bytes
        { "<a b=\"&amp;&amp;xxxxx\"/>", false },         // 2 in 7
        { "<a b=\"&amp;xxxxx\" c=\"&amp;xxxxx\"/>", true },  // 6 and 6
        { "<a b=\"&amp;xxxxx\" c=\"&amp;xxxxxx\"/>", false } // 6 and 7
    };
    // clang-format on

    for (const auto& [text, accepted] : cases)
    {
        size_t used = 0;
        EXPECT_EQ (parseXmlStrictly (text, std::strlen (text), copyBudget, &used) != nullptr, accepted) << text;

        if (accepted)
        {
            EXPECT_EQ (used, 12u) << text;
        }
    }
}

TEST (StrictReader, WeighsAValueAsTheFrameworksWriterWritesIt)
{
    // Writes the element with and without the attribute and takes the difference, less the five
    // bytes of the space, the name, the equals sign and the quotes. One line keeps breaks and
    // indents out of the count. The character 233 gives 6, as it is written &#233;.
    const auto writtenBytes = [] (const juce::String& value) {
        const auto oneLine = juce::XmlElement::TextFormat().singleLine().withoutHeader();
        juce::XmlElement element ("a");
        const auto withoutValue = element.toString (oneLine).getNumBytesAsUTF8();
        element.setAttribute ("b", value);
        return element.toString (oneLine).getNumBytesAsUTF8() - withoutValue - std::strlen (" b=\"\"");
    };

    // Plain, each entity, a reference of every length, and what XML forbids.
    juce::Random random (20270103);
    std::vector<juce::String> values { "", "5.0", "az AZ 09 .,;:-()_+=?!$#@[]/|*%~{}'\\", "&\"<>", "\t\n\r\x7f", "^`",
                                       juce::String::charToString (0xe9), juce::String::charToString (0x1f600),
                                       juce::String::charToString (0xfffe), juce::String::charToString (0xd800),
                                       juce::String::charToString (0x10ffff) };

    for (int i = 0; i < 1000; ++i)
    {
        juce::String value;

        // Draws from ASCII half the time, where the named entities lie; over the whole range they
        // would hardly come up.
        for (int n = random.nextInt (16); --n >= 0;)
            value += juce::String::charToString ((juce::juce_wchar) (random.nextBool() ? random.nextInt ({ 1, 0x80 }) : random.nextInt ({ 1, 0x110000 })));

        values.push_back (value);
    }

    for (const auto& value : values)
        ASSERT_EQ (writtenValueBytes (value), writtenBytes (value)) << value;
}
