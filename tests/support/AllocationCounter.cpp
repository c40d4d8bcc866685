/*
 * Replaces the C library's allocating functions with versions that bump a per-thread tally and
 * then forward to glibc. The tally moves only on a thread where a counter object has switched it
 * on, and an object reports how far it has moved since its construction, so nested objects each
 * get their own figure. Releasing memory is not tallied.
 */
#include "AllocationCounter.h"

#include <cerrno>
#include <cstdlib>

// glibc's own entry points, so the interposed functions below can forward to them.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
}

namespace
{
    thread_local bool counting = false;
    thread_local std::size_t allocations = 0;

    void noteAllocation() noexcept
    {
        if (counting)
            ++allocations;
    }
}

extern "C"
{
    void* malloc (std::size_t size)
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* pointer, std::size_t size)
    {
        // Counts as one allocation even when the block shrinks or is resized in place.
        noteAllocation();
        return __libc_realloc (pointer, size);
    }

    void* memalign (std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        *result = __libc_memalign (alignment, size);
        return *result != nullptr ? 0 : ENOMEM;
    }
}

ScopedAllocationCounter::ScopedAllocationCounter() noexcept
    : countAtStart (allocations), wasCounting (counting)
{
    counting = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter() noexcept
{
    // Puts back the earlier setting, so an outer counter goes on counting after an inner one ends.
    counting = wasCounting;
}

std::size_t ScopedAllocationCounter::getCount() const noexcept
{
    // The tally is never reset: started at 5 and now at 8, it gives 3.
    return allocations - countAtStart;
}
