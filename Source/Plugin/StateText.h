#pragma once

#include "StrictXml.h"

#include <juce_core/juce_core.h>

namespace kestrix
{
/** The largest state blob a processor saves: the largest state document and the nine bytes the
    framework's binary form adds around it. */
constexpr size_t largestStateBlob = maximumStateBytes + 9;

/**
    Whether a state in the framework's text form of a memory block (its size in decimal, a dot,
    then one character for every six bits) is safe to decode. The framework sizes the block from
    the number alone, before it reads a character, so a size out of all proportion to the text
    after it, or beyond the largest state, is refused; text without a dot decodes to nothing.

    Header-only: the application checks its stored state with it, and so does the framework's
    LV2 wrapper, patched (cmake/patches), with the state string a host hands it.
*/
inline bool isPlausibleStateText (const juce::String& text)
{
    const auto dot = text.indexOfChar ('.');

    if (dot < 0)
        return true;

    const auto declaredSize = text.substring (0, dot).getLargeIntValue();
    const auto numCharacters = (juce::int64) (text.length() - dot - 1);
    return declaredSize >= 0 && declaredSize <= (numCharacters * 6 + 7) / 8 && declaredSize <= (juce::int64) largestStateBlob;
}
}
