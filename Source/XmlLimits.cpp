#include "XmlLimits.h"

#include <juce_core/juce_core.h>

#include <algorithm>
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

    constexpr char documentType[] = "<!DOCTYPE";

    if (std::search (begin, end, documentType, documentType + std::strlen (documentType)) != end)
        return false;

    return std::count (begin, end, '<') <= maximumXmlMarkup;
}
