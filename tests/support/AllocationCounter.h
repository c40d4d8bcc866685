#pragma once

#include <cstddef>

/** Counts the heap allocations made on the calling thread while it is alive.
    The count is taken at the C allocator, so containers that call malloc directly
    are seen as well as operator new. */
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter() noexcept;
    ~ScopedAllocationCounter() noexcept;

    std::size_t getCount() const noexcept;

    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;

private:
    std::size_t countAtStart;
    bool wasCounting;
};
