// The rule by which a state in the framework's base64 text may be decoded: the application
// applies it to its stored state, and the patched LV2 wrapper to a host's state string. The
// framework sizes the block from the number before the dot before it reads a character.

#include "StateText.h"

#include <gtest/gtest.h>

using namespace kestrix;

namespace
{
/** A stated size and the fewest characters that hold it, six bits each. */
juce::String textOfSize (size_t numBytes)
{
    return juce::String (numBytes) + "." + juce::String::repeatedString ("A", (int) ((numBytes * 8 + 5) / 6));
}
}

TEST (StateText, AStatedSizeIsTakenOnlyWhenTheTextHoldsItAndAStateCanHaveIt)
{
    struct Case
    {
        const char* name;
        juce::String text;
        bool plausible;
    };
    const Case cases[] {
        { "no dot, which decodes to nothing", "AAAAAAAA", true },
        { "nothing at all", "", true },
        { "no bytes", "0.", true },
        { "three bytes in four characters", "3.AAAA", true },
        { "four bytes in four characters", "4.AAAA", false },
        { "a negative size", "-1.A", false },
        { "2^32 - 1, which wraps to -1 in 32 bits", "4294967295.A", false },
        { "2^31 - 1", "2147483647.A", false },
        { "2^64 - 1, which wraps to -1 in 64 bits", "18446744073709551615.A", false },
        { "the largest state", textOfSize (largestStateBlob), true },
        { "one byte more than the largest state", textOfSize (largestStateBlob + 1), false },
        { "a size with no text after the dot", "12.", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isPlausibleStateText (c.text), c.plausible) << c.name;
}

TEST (StateText, WhatTheFrameworkWritesOfAnyStateIsPlausible)
{
    for (const size_t size : { (size_t) 0, (size_t) 1, (size_t) 2, (size_t) 3, (size_t) 1000, largestStateBlob })
    {
        juce::MemoryBlock block (size, true);
        EXPECT_TRUE (isPlausibleStateText (block.toBase64Encoding())) << size;
    }
}
