#include "StrictXml.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <optional>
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

    size_t decimalDigits (juce::uint32 number) noexcept
    {
        size_t digits = 1;

        for (; number >= 10; number /= 10)
            ++digits;

        return digits;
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

    //==============================================================================
    // The framework's writer puts out any character it does not write plain as a character
    // reference, and its parser reads any reference back, while expat refuses a reference to a
    // character XML 1.0 forbids. Before expat reads a document, each such reference becomes a
    // mark (U+FDD0, a noncharacter that expat takes) and a stand-in from plane 16, which holds
    // no character that needs one; a mark already in the text is doubled. The attribute values
    // expat reports are turned back.
    constexpr juce::juce_wchar mark = 0xfdd0;
    constexpr juce::juce_wchar firstStandIn = 0x100000;
    constexpr juce::juce_wchar lastCodePoint = 0x10ffff;

    // What a reference past the last code point stands as: a mark followed by a plain character.
    constexpr juce::juce_wchar pastTheLastCodePoint = '?';

    constexpr char markBytes[] = "\xef\xb7\x90";
    constexpr size_t markLength = 3;

    bool isXmlCharacter (juce::juce_wchar c) noexcept
    {
        return c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff) || (c >= 0xe000 && c <= 0xfffd)
            || (c >= 0x10000 && c <= lastCodePoint);
    }

    void appendUtf8 (std::string& out, juce::juce_wchar c)
    {
        char bytes[4];
        const auto end = juce::CharPointer_UTF8 (bytes);
        auto writer = end;
        writer.write (c);
        out.append (bytes, (size_t) (writer.getAddress() - end.getAddress()));
    }

    /** A character reference's code point and its length, "&#" to ";" inclusive, or nothing
        when the text there is no reference. Its value saturates past the last code point, so a
        reference of any length costs its length. */
    std::optional<std::pair<juce::juce_wchar, size_t>> readCharacterReference (const char* text, const char* end) noexcept
    {
        if (end - text < 4 || text[0] != '&' || text[1] != '#')
            return std::nullopt;

        const auto isHex = text[2] == 'x';
        const auto base = isHex ? 16u : 10u;
        auto* c = text + (isHex ? 3 : 2);
        const auto* firstDigit = c;
        juce::uint32 value = 0;

        for (; c < end; ++c)
        {
            const auto digit = (juce::uint32) juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) *c);

            if (digit >= base)
                break;

            value = std::min (value * base + digit, (juce::uint32) lastCodePoint + 1);
        }

        if (c == firstDigit || c == end || *c != ';')
            return std::nullopt;

        return std::make_pair ((juce::juce_wchar) value, (size_t) (c + 1 - text));
    }

    void appendStandIn (std::string& out, juce::juce_wchar c)
    {
        appendUtf8 (out, mark);

        if (c == mark)
            appendUtf8 (out, mark);
        else if (c > lastCodePoint)
            appendUtf8 (out, pastTheLastCodePoint);
        else
            appendUtf8 (out, firstStandIn + c);
    }

    /** The text with every forbidden reference and every mark stood in, or nothing when it holds
        neither. One pass. */
    std::optional<std::string> withStandIns (const char* text, size_t length)
    {
        const auto* end = text + length;
        std::optional<std::string> out;
        const auto* copiedUpTo = text;

        for (const auto* c = text; c < end; ++c)
        {
            const auto isMark = (size_t) (end - c) >= markLength && std::memcmp (c, markBytes, markLength) == 0;
            const auto reference = *c == '&' ? readCharacterReference (c, end) : std::nullopt;

            if (! isMark && ! (reference.has_value() && (! isXmlCharacter (reference->first) || reference->first == mark)))
                continue;

            if (! out.has_value())
                out.emplace().reserve (length + length / 4);

            out->append (copiedUpTo, c);
            appendStandIn (*out, isMark ? mark : reference->first);
            copiedUpTo = c + (isMark ? markLength : reference->second);
            c = copiedUpTo - 1;
        }

        if (out.has_value())
            out->append (copiedUpTo, end);

        return out;
    }

    /** An attribute value as expat reports it, with its stand-ins turned back, or nothing when it
        holds a reference past the last code point. */
    std::optional<juce::String> withStandInsTurnedBack (const char* value)
    {
        if (std::strstr (value, markBytes) == nullptr)
            return juce::String::fromUTF8 (value);

        std::vector<juce::juce_wchar> characters;

        for (auto c = juce::CharPointer_UTF8 (value); ! c.isEmpty();)
        {
            auto character = c.getAndAdvance();

            if (character == mark)
            {
                const auto standIn = c.getAndAdvance();

                if (standIn != mark && (standIn <= firstStandIn || standIn > lastCodePoint))
                    return std::nullopt;

                character = standIn == mark ? mark : standIn - firstStandIn;
            }

            characters.push_back (character);
        }

        characters.push_back (0);
        return juce::String (juce::CharPointer_UTF32 (characters.data()));
    }

    //==============================================================================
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

        size_t getEntityCopyBytes() const noexcept { return entityCopyBytes; }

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
            auto isReadable = openElements.empty() || openElements.back() != nullptr;
            int numAttributes = 0;

            for (auto** attribute = attributes; *attribute != nullptr; attribute += 2)
            {
                const auto value = withStandInsTurnedBack (attribute[1]);
                isReadable = isReadable && value.has_value();

                if (++numAttributes > budget.attributesPerElement || namesABinaryValue (attribute[0]) || ! addName (attribute[0])
                    || (value.has_value() && ! addEscapedCharacters (*value)))
                {
                    refuse();
                    return;
                }

                if (value.has_value())
                    element->setAttribute (juce::Identifier (juce::String::fromUTF8 (attribute[0])), *value);
            }

            // An element that cannot be read is left out with everything in it.
            auto* added = isReadable ? element.get() : nullptr;

            if (! isReadable)
                element.reset();
            else if (openElements.empty())
                document = std::move (element);
            else
                openElements.back()->addChildElement (element.release());

            openElements.push_back (added);
        }

        // The framework's parser copies the value read so far once for every entity in it.
        bool addEscapedCharacters (const juce::String& value)
        {
            const auto* text = value.toRawUTF8();
            const auto count = countEscapedCharacters (text);
            entityCopyBytes += (size_t) count * std::strlen (text);
            return count <= budget.escapedCharacters && entityCopyBytes <= budget.entityCopyBytes;
        }

        XML_Parser parser;
        const XmlBudget& budget;
        std::unique_ptr<juce::XmlElement> document;
        std::vector<juce::XmlElement*> openElements;
        std::set<std::string> names;
        int numElements = 0;
        size_t entityCopyBytes = 0;
        bool refused = false;
    };

    struct ParserDeleter
    {
        void operator() (XML_Parser parser) const noexcept { XML_ParserFree (parser); }
    };
}

size_t writtenValueBytes (const juce::String& value) noexcept
{
    size_t bytes = 0;

    for (auto c = value.getCharPointer(); ! c.isEmpty();)
    {
        const auto character = (juce::uint32) c.getAndAdvance();

        if (character < 128 && isWrittenPlain ((unsigned char) character))
            bytes += 1;
        else if (character == '&')
            bytes += std::strlen ("&amp;");
        else if (character == '"')
            bytes += std::strlen ("&quot;");
        else if (character == '<' || character == '>')
            bytes += std::strlen ("&lt;");
        else
            bytes += std::strlen ("&#;") + decimalDigits (character);
    }

    return bytes;
}

std::unique_ptr<juce::XmlElement> parseXmlStrictly (const void* text, size_t numBytes, const XmlBudget& budget, size_t* entityCopyBytesUsed)
{
    if (text == nullptr)
        return nullptr;

    // Past the budget the length no longer matters, so no more of a huge text is looked at.
    const auto* begin = static_cast<const char*> (text);
    auto length = (size_t) (std::find (begin, begin + std::min (numBytes, budget.bytes + 1), '\0') - begin);

    if (length > budget.bytes)
        return nullptr;

    const auto standIns = withStandIns (begin, length);

    if (standIns.has_value())
    {
        begin = standIns->data();
        length = standIns->size();
    }

    if (length > (size_t) std::numeric_limits<int>::max())
        return nullptr;

    // UTF-8 whatever the declaration says: the framework writes and reads nothing else.
    const std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserDeleter> parser (XML_ParserCreate ("UTF-8"));

    if (parser == nullptr)
        return nullptr;

    TreeBuilder builder (parser.get(), budget);

    // All of the text in one call: expat then reads each token once.
    if (XML_Parse (parser.get(), begin, (int) length, XML_TRUE) != XML_STATUS_OK)
        return nullptr;

    if (entityCopyBytesUsed != nullptr)
        *entityCopyBytesUsed = builder.getEntityCopyBytes();

    return builder.takeDocument();
}

std::unique_ptr<juce::XmlElement> parseXmlStrictly (const juce::String& text, const XmlBudget& budget, size_t* entityCopyBytesUsed)
{
    return parseXmlStrictly (text.toRawUTF8(), text.getNumBytesAsUTF8(), budget, entityCopyBytesUsed);
}
}
