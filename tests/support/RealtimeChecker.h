#pragma once

#include <array>
#include <cstddef>
#include <string>

/**
    Checks the calling thread as a realtime sanitizer would while a ScopedRealtimeCheck is
    alive: it sees every heap allocation and release at the C allocator, every blocking lock
    (pthread mutexes, which the framework's critical sections are built on, read-write locks,
    condition variables, semaphores) and every blocking system call (file and socket I/O,
    polling, sleeping).

    Calls made inside a ScopedRealtimeExemption (see RealtimeExemption.h) are counted
    apart, so a test can show exactly what the framework does there.
*/
namespace realtime
{
enum class Kind
{
    allocation,
    deallocation,
    lock,
    blockingCall
};
constexpr std::size_t numKinds = 4;

struct Findings
{
    std::array<std::size_t, numKinds> counts {};
    std::array<const char*, 8> functions {};  // the first distinct offending functions
    std::size_t numFunctions = 0;

    std::size_t count (Kind kind) const noexcept { return counts[(std::size_t) kind]; }
    std::size_t total() const noexcept;
    bool contains (const char* function) const noexcept;
    std::string describe() const;
};

class ScopedRealtimeCheck final
{
public:
    ScopedRealtimeCheck() noexcept;
    ~ScopedRealtimeCheck() noexcept;

    /** What the thread did in its own code, and inside exempted calls. */
    const Findings& violations() const noexcept;
    const Findings& exempted() const noexcept;

    /** The reason given by the last exemption entered, or nullptr. */
    const char* lastExemptionReason() const noexcept;

    ScopedRealtimeCheck (const ScopedRealtimeCheck&) = delete;
    ScopedRealtimeCheck& operator= (const ScopedRealtimeCheck&) = delete;

private:
    bool wasChecking;
};
}
