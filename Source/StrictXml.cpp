#include "StrictXml.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace kestrix
{
namespace
{
    // The characters the framework's XML writer puts out as they are; any other becomes an entity.
    bool isWrittenPlain (unsigned char c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || (c != 0 && std::strchr (" .,;:-()_+=?!$#@[]/|*%~{}'\\", c) != nullptr);
    }

    int countEscapedCharacters (const char* value) noexcept
    {
        int count = 0;

        // A character of several bytes is one entity: its continuation bytes are not counted.
        for (auto* c = reinterpret_cast<const unsigned char*> (value); *c != 0; ++c)
            if (! isWrittenPlain (*c) && (*c & 0xc0) != 0x80)
                ++count;

        return count;
    }

    /** Receives expat's events and builds the element tree, stopping the parse at the first
        event that is refused or goes over the budget. */
    class TreeBuilder
    {
    public:
        TreeBuilder (XML_Parser parserToStop, const XmlBudget& budgetToKeep)
            : parser (parserToStop), budget (budgetToKeep)
        {
            XML_SetUserData (parser, this);
            XML_SetElementHandler (parser, startElement, endElement);
            XML_SetStartDoctypeDeclHandler (parser, refuseDocumentType);
            XML_SetProcessingInstructionHandler (parser, refuseProcessingInstruction);
        }

        std::unique_ptr<juce::XmlElement> takeDocument()
        {
            return refused ? nullptr : std::move (document);
        }

    private:
        static TreeBuilder& of (void* userData) { return *static_cast<TreeBuilder*> (userData); }

        // Expat may still report the rest of a token after the parse was stopped.
        static void XMLCALL startElement (void* userData, const XML_Char* name, const XML_Char** attributes)
        {
            if (! of (userData).refused)
                of (userData).open (name, attributes);
        }

        static void XMLCALL endElement (void* userData, const XML_Char*)
        {
            if (! of (userData).refused)
                of (userData).openElements.pop_back();
        }

        static void XMLCALL refuseDocumentType (void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int)
        {
            of (userData).refuse();
        }

        static void XMLCALL refuseProcessingInstruction (void* userData, const XML_Char*, const XML_Char*)
        {
            of (userData).refuse();
        }

        void refuse()
        {
            refused = true;
            XML_StopParser (parser, XML_FALSE);
        }

        // The framework's value tree reads such an attribute as a block of the size written
        // before the dot, unchecked; nothing Kestrix keeps holds binary values.
        static bool namesABinaryValue (const char* name) noexcept
        {
            return std::strncmp (name, "base64:", 7) == 0;
        }

        bool addName (const char* name)
        {
            names.insert (name);
            return (int) names.size() <= budget.distinctNames;
        }

        void open (const char* name, const char** attributes)
        {
            if (++numElements > budget.elements || (int) openElements.size() >= budget.depth || ! addName (name))
            {
                refuse();
                return;
            }

            auto element = std::make_unique<juce::XmlElement> (juce::String::fromUTF8 (name));
            int numAttributes = 0;

            for (auto** attribute = attributes; *attribute != nullptr; attribute += 2)
            {
                if (++numAttributes > budget.attributesPerElement || countEscapedCharacters (attribute[1]) > budget.escapedCharacters
                    || namesABinaryValue (attribute[0]) || ! addName (attribute[0]))
                {
                    refuse();
                    return;
                }

                element->setAttribute (juce::Identifier (juce::String::fromUTF8 (attribute[0])), juce::String::fromUTF8 (attribute[1]));
            }

            auto* added = element.get();

            if (openElements.empty())
                document = std::move (element);
            else
                openElements.back()->addChildElement (element.release());

            openElements.push_back (added);
        }

        XML_Parser parser;
        const XmlBudget& budget;
        std::unique_ptr<juce::XmlElement> document;
        std::vector<juce::XmlElement*> openElements;
        std::set<std::string> names;
        int numElements = 0;
        bool refused = false;
    };

    struct ParserDeleter
    {
        void operator() (XML_Parser parser) const noexcept { XML_ParserFree (parser); }
    };
}

std::unique_ptr<juce::XmlElement> parseXmlStrictly (const void* text, size_t numBytes, const XmlBudget& budget)
{
    if (text == nullptr)
        return nullptr;

    // Past the budget the length no longer matters, so no more of a huge text is looked at.
    const auto* begin = static_cast<const char*> (text);
    const auto length = (size_t) (std::find (begin, begin + std::min (numBytes, budget.bytes + 1), '\0') - begin);

    if (length > budget.bytes || length > (size_t) std::numeric_limits<int>::max())
        return nullptr;

    // UTF-8 whatever the declaration says: the framework writes and reads nothing else.
    const std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserDeleter> parser (XML_ParserCreate ("UTF-8"));

    if (parser == nullptr)
        return nullptr;

    TreeBuilder builder (parser.get(), budget);

    // All of the text in one call: expat then reads each token once.
    if (XML_Parse (parser.get(), begin, (int) length, XML_TRUE) != XML_STATUS_OK)
        return nullptr;

    return builder.takeDocument();
}

std::unique_ptr<juce::XmlElement> parseXmlStrictly (const juce::String& text, const XmlBudget& budget)
{
    return parseXmlStrictly (text.toRawUTF8(), text.getNumBytesAsUTF8(), budget);
}
}
