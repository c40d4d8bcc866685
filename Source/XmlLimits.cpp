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

    if (length > (size_t) INT_MAX || ! juce::CharPointer_UTF8::isValidString (begin, (int) length))
        return false;

    const auto contains = [end] (const char* from, const char* pattern)
    {
        return std::search (from, end, pattern, pattern + std::strlen (pattern)) != end;
    };

    // Only the declaration at the very start may be a processing instruction: inside an
    // element one sends the parser round in a loop for ever.
    const auto* afterDeclaration = length >= 5 && std::memcmp (begin, "<?xml", 5) == 0 ? begin + 5 : begin;

    if (contains (begin, "<!DOCTYPE") || contains (afterDeclaration, "<?"))
        return false;

    return std::count (begin, end, '<') <= maximumXmlMarkup;
}

bool isCheapToParse (const void* text, size_t numBytes, int maximumEntities, int maximumEqualsSigns) noexcept
{
    if (text == nullptr)
        return true;

    const auto* begin = static_cast<const char*> (text);
    const auto* end = std::find (begin, begin + numBytes, '\0');

    return std::count (begin, end, '&') <= maximumEntities
        && std::count (begin, end, '=') <= maximumEqualsSigns;
}

bool hasAcceptableAttributes (const juce::XmlElement& element)
{
    const auto count = element.getNumAttributes();

    if (count > maximumXmlAttributes)
        return false;

    std::array<juce::String, maximumXmlAttributes> names;

    for (int i = 0; i < count; ++i)
    {
        names[(size_t) i] = element.getAttributeName (i);

        if (std::find (names.begin(), names.begin() + i, names[(size_t) i]) != names.begin() + i)
            return false;
    }

    for (const auto* child : element.getChildIterator())
        if (! hasAcceptableAttributes (*child))
            return false;

    return true;
}
