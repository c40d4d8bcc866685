/*
 * Screens XML in two stages: raw bytes before parsing, then the parsed tree. The two byte checks
 * work on the same span, cut at the first NUL, and accept null text; they are independent passes
 * that build no tree and stop at the first breach. hasAcceptableAttributes needs a parsed element,
 * so it can only follow them, and it walks the tree recursively.
 */
#include "XmlLimits.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

bool isSafeForXmlParser (const void* text, size_t numBytes) noexcept
{
    if (text == nullptr)
        return true;

    const auto* begin = static_cast<const char*> (text);
    const auto* end = std::find (begin, begin + numBytes, '\0');
    const auto length = (size_t) (end - begin);

    // The length test must come first, since the validator takes an int and a larger size would
    // not survive the cast.
    if (length > (size_t) INT_MAX || ! juce::CharPointer_UTF8::isValidString (begin, (int) length))
        return false;

    const auto contains = [end] (const char* from, const char* pattern)
    {
        return std::search (from, end, pattern, pattern + std::strlen (pattern)) != end;
    };

    // Only the declaration at the very start may be a processing instruction: inside an
    // element one sends the parser round in a loop for ever.
    const auto* afterDeclaration = length >= 5 && std::memcmp (begin, "<?xml", 5) == 0 ? begin + 5 : begin;

    // Both searches ignore context, so either sequence refuses the text even inside a comment or a
    // quoted value.
    if (contains (begin, "<!DOCTYPE") || contains (afterDeclaration, "<?"))
        return false;

    // Closing tags and comments count too: "<a><b/></a>" uses three of the allowance for two
    // elements.
    return std::count (begin, end, '<') <= maximumXmlMarkup;
}

namespace
{
    // The characters the framework's XML writer puts out as they are; it writes any other as an entity.
    bool isWrittenPlain (unsigned char c) noexcept
    {
        // strchr also matches the terminating NUL, so a zero byte would pass as plain; the caller
        // cuts its text before one.
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || std::strchr (" .,;:-()_+=?!$#@[]/|*%~{}'\\", c) != nullptr;
    }

    const char* skipPast (const char* from, const char* end, const char* terminator) noexcept
    {
        const auto length = std::strlen (terminator);
        const auto* found = std::search (from, end, terminator, terminator + length);
        return found == end ? end : found + length;
    }
}

bool isCheapToParse (const void* text, size_t numBytes, int maximumEntities) noexcept
{
    if (text == nullptr)
        return true;

    const auto* position = static_cast<const char*> (text);
    const auto* end = std::find (position, position + numBytes, '\0');
    int entities = 0;

    while (position != end)
    {
        // Between tags nothing is counted: text is gathered in a stream, at constant cost per entity.
        position = std::find (position, end, '<');

        if (end - position >= 4 && std::memcmp (position, "<!--", 4) == 0)
        {
            // Searching after the opener keeps its own dashes from serving as the terminator. An
            // unclosed comment yields end, which finishes the outer loop.
            position = skipPast (position + 4, end, "-->");
            continue;
        }

        if (end - position >= 9 && std::memcmp (position, "<![CDATA[", 9) == 0)
        {
            position = skipPast (position + 9, end, "]]>");
            continue;
        }

        // The declaration is skipped whole, as the parser skips it, whatever its quotes.
        if (end - position >= 2 && std::memcmp (position, "<?", 2) == 0)
        {
            position = skipPast (position + 2, end, "?>");
            continue;
        }

        // Restarts for each tag, while entities accumulates over the whole document.
        int attributes = 0;

        while (position != end && *position != '>')
        {
            const auto c = *position++;

            if (c == '=')
            {
                if (++attributes > maximumXmlAttributes)
                    return false;
            }
            else if (c == '"' || c == '\'')
            {
                // Consuming the value here keeps a quoted '>' from ending the tag and a quoted '='
                // from counting as an attribute. "&amp;" adds one, for its '&'; a two-byte UTF-8
                // character adds two.
                for (; position != end && *position != c; ++position)
                    if (! isWrittenPlain ((unsigned char) *position) && ++entities > maximumEntities)
                        return false;

                // Left in place, the closing quote would be taken as opening another value.
                if (position != end)
                    ++position;
            }
        }
    }

    return true;
}

bool hasAcceptableAttributes (const juce::XmlElement& element)
{
    const auto count = element.getNumAttributes();

    // Must precede the loop, because names has exactly this many slots.
    if (count > maximumXmlAttributes)
        return false;

    std::array<juce::String, maximumXmlAttributes> names;

    for (int i = 0; i < count; ++i)
    {
        names[(size_t) i] = element.getAttributeName (i);

        // Only earlier names are searched, so the first attribute meets an empty range and passes.
        if (std::find (names.begin(), names.begin() + i, names[(size_t) i]) != names.begin() + i)
            return false;
    }

    for (const auto* child : element.getChildIterator())
        if (! hasAcceptableAttributes (*child))
            return false;

    return true;
}
