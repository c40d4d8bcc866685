/*
 * Drives JUCE's system message queue by hand from the calling thread, through a dispatch function
 * declared here because its namespace depends on JUCE's major version.
 */
#include "MessagePump.h"

#include <juce_events/juce_events.h>

namespace juce
{
#if JUCE_MAJOR_VERSION >= 8
namespace detail
{
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}
using detail::dispatchNextMessageOnSystemQueue;
#else
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
#endif
}

void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

void pumpMessagesUntil (const std::function<bool()>& condition)
{
    // Counts requested pump time, not measured time: at most 200 rounds of 10 ms.
    for (int waited = 0; waited < 2000 && ! condition(); waited += 10)
        pumpMessages (10);
}
