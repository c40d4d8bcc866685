#include "StrictXml.h"

#include <gtest/gtest.h>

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

TEST_P (StrictReader, TakesOnlyWellFormedDocumentsWithinTheBudget)
{
    const auto& text = GetParam().text;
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
    const std::string text = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a b=\"&#233;&amp;\">t<c d='\xc3\xa9'/><!-- x --></a>";
    const auto document = parseXmlStrictly (text.data(), text.size(), stateBudget);

    ASSERT_NE (document, nullptr);
    EXPECT_EQ (document->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()),
               "<a b=\"&#233;&amp;\"><c d=\"&#233;\"/></a>");
}
