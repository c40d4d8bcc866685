#pragma once

#include "RealtimeChecker.h"

/** Counts the heap allocations made on the calling thread while it is alive. */
class ScopedAllocationCounter
{
public:
    std::size_t getCount() const noexcept  { return check.violations().count (realtime::Kind::allocation); }

private:
    realtime::ScopedRealtimeCheck check;
};
