#pragma once

#include "AAXHost.h"

#include <gtest/gtest.h>

/** One fresh Kestrix instance per test, created as a host creates it. */
struct KestrixInstance : testing::Test
{
    host::Instance instance { host::kestrixInstanceCalls() };

    static constexpr auto juceChunk = aaxstandin::fourCharCode ("juce");
    static constexpr auto controlsChunk = aaxstandin::fourCharCode ("elck");

    std::string stateText()
    {
        const auto blob = instance.saveChunk (juceChunk);
        return blob.size() > 8 ? std::string (blob.begin() + 8, blob.end() - 1) : std::string();
    }
};
