#include "XmlLimits.h"

#include <algorithm>

bool isWithinXmlMarkupLimit (const void* text, size_t numBytes, int maximumMarkup) noexcept
{
    if (text == nullptr)
        return true;

    const auto* begin = static_cast<const char*> (text);
    return std::count (begin, begin + numBytes, '<') <= maximumMarkup;
}
