/*
 * Records, per thread, the allocations, releases, locks and blocking calls made while a check is
 * alive. Functions defined here take the place of the C library's: each passes its kind and name
 * to note, then forwards to the real one; in a sanitizer build, hooks report the allocations
 * instead. note files the event under the thread's own findings or, inside an exemption, under the
 * exempt ones. The outermost ScopedRealtimeCheck clears both sets, which stay in place until the
 * next outermost one begins on that thread.
 */
#include "RealtimeChecker.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 // GCC announces the sanitizers with these macros, Clang through __has_feature, which needs an #if
 // of its own because a compiler without it cannot parse the call.
 #define KESTRIX_SANITIZED_ALLOCATOR 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define KESTRIX_SANITIZED_ALLOCATOR 1
 #endif
#endif

#ifndef KESTRIX_SANITIZED_ALLOCATOR
 #define KESTRIX_SANITIZED_ALLOCATOR 0
#endif

namespace realtime
{
namespace
{
    // Plain thread-locals in the executable: reading them never allocates.
    thread_local bool checking = false;
    // Nested exemptions stack, so events stay exempt until the last one ends. The depth is kept up
    // even when no check is alive, so a check begun inside an exemption starts out exempt.
    thread_local int exemptionDepth = 0;
    thread_local const char* exemptionReason = nullptr;
    thread_local Findings ownFindings;
    thread_local Findings exemptFindings;

    // Runs inside malloc and free themselves, so it must not allocate or call anything replaced
    // here: it would call itself without end. It therefore writes to fixed arrays and keeps the
    // name's pointer rather than a copy, which means the name must outlive the findings.
    void note (Kind kind, const char* function) noexcept
    {
        if (! checking)
            return;

        auto& findings = exemptionDepth > 0 ? exemptFindings : ownFindings;
        ++findings.counts[(std::size_t) kind];

        // A name is listed once and only the first eight fit; a ninth function still adds to the
        // counts.
        if (! findings.contains (function) && findings.numFunctions < findings.functions.size())
            findings.functions[findings.numFunctions++] = function;
    }
}

std::size_t Findings::total() const noexcept
{
    std::size_t sum = 0;
    for (auto c : counts)
        sum += c;
    return sum;
}

bool Findings::contains (const char* function) const noexcept
{
    // Compares the text, since equal literals in different places need not share an address.
    for (std::size_t i = 0; i < numFunctions; ++i)
        if (std::strcmp (functions[i], function) == 0)
            return true;

    return false;
}

// Building the text may allocate, which a check still alive on this thread would count.
std::string Findings::describe() const
{
    // The order must follow Kind, whose values index the counts. Two mallocs and one free read as
    // "2 allocations, 1 deallocations, 0 locks, 0 blocking calls, in: malloc free".
    static constexpr const char* kindNames[] { "allocations", "deallocations", "locks", "blocking calls" };
    std::string text;

    for (std::size_t k = 0; k < numKinds; ++k)
        text += std::to_string (counts[k]) + " " + kindNames[k] + ", ";

    text += "in:";

    for (std::size_t i = 0; i < numFunctions; ++i)
        text += std::string (" ") + functions[i];

    return text;
}

ScopedRealtimeCheck::ScopedRealtimeCheck() noexcept
    : wasChecking (checking)
{
    // Only the outermost check clears the findings. A nested one carries on with the same record,
    // so its violations include those from before it began.
    if (! wasChecking)
    {
        ownFindings = {};
        exemptFindings = {};
        exemptionReason = nullptr;
    }

    checking = true;
}

ScopedRealtimeCheck::~ScopedRealtimeCheck() noexcept { checking = wasChecking; }
// A reference to this thread's live record, not a snapshot: it goes on changing as the check runs,
// so copy it to keep a figure.
const Findings& ScopedRealtimeCheck::violations() const noexcept { return ownFindings; }
const Findings& ScopedRealtimeCheck::exempted() const noexcept { return exemptFindings; }
const char* ScopedRealtimeCheck::lastExemptionReason() const noexcept { return exemptionReason; }
}

using realtime::Kind;
using realtime::note;

extern "C"
{
    // Defines the hook that ScopedRealtimeExemption declares weak and calls when present. Only the
    // pointer to the reason is kept, and it stays set after the exemption ends.
    void kestrixRealtimeExemptionBegin (const char* reason) noexcept
    {
        ++realtime::exemptionDepth;
        realtime::exemptionReason = reason;
    }

    void kestrixRealtimeExemptionEnd() noexcept
    {
        // Must pair with a begin on the same thread; an unmatched end would leave the depth off by
        // one from then on.
        --realtime::exemptionDepth;
    }
}

//==============================================================================
// The allocator. A sanitizer owns malloc, so there its hooks report to us; elsewhere the
// functions below replace glibc's and forward to its internal entry points.
#if KESTRIX_SANITIZED_ALLOCATOR

extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, std::size_t),
                                                          void (*) (const volatile void*));
namespace
{
// The hook is not told which function allocated, so a calloc or realloc is listed as "malloc"
// here, unlike in the other branch.
void onSanitizerMalloc (const volatile void*, std::size_t) { note (Kind::allocation, "malloc"); }
void onSanitizerFree (const volatile void*) { note (Kind::deallocation, "free"); }

// The variable exists so that its initialiser installs the hooks at start-up.
[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (onSanitizerMalloc, onSanitizerFree);
}

#else

extern "C"
{
    // Used instead of a dlsym lookup, because dlsym may itself allocate and would come back into
    // malloc before there was anything to forward to.
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);

    void* malloc (std::size_t size)
    {
        note (Kind::allocation, "malloc");
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        note (Kind::allocation, "calloc");
        return __libc_calloc (count, size);
    }

    void* realloc (void* pointer, std::size_t size)
    {
        // One allocation, whatever the size; any release of the old block inside is not noted as a
        // deallocation.
        note (Kind::allocation, "realloc");
        return __libc_realloc (pointer, size);
    }

    void* memalign (std::size_t alignment, std::size_t size)
    {
        note (Kind::allocation, "memalign");
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        note (Kind::allocation, "aligned_alloc");
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        note (Kind::allocation, "posix_memalign");
        *result = __libc_memalign (alignment, size);
        return *result != nullptr ? 0 : ENOMEM;
    }

    void free (void* pointer)
    {
        // Freeing null releases nothing, so it is not held against the thread.
        if (pointer != nullptr)
            note (Kind::deallocation, "free");

        __libc_free (pointer);
    }
}

#endif

//==============================================================================
// Locks and blocking calls: each is noted, then forwarded to the next definition (the C
// library's, or a sanitizer's interceptor in front of it), found once at start-up so that the
// lookup itself never runs inside a check. Try-locks never wait, so they pass; a condition
// wait needs a locked mutex first, which is already caught.
namespace
{
// Holds the next definition of one function, looked up by name on first use. RTLD_NEXT skips the
// replacement defined here, which would otherwise call itself.
template <typename Function>
struct Next
{
    const char* name;
    Function* function = nullptr;

    // Constant-initialised, so a call made by another file's static initialisers finds its name.
    Function* get() noexcept
    {
        // A plain pointer, not a function-local static: a static's guard takes a mutex.
        if (function == nullptr)
            function = reinterpret_cast<Function*> (dlsym (RTLD_NEXT, name));
        return function;
    }
};
}

// Defines one replacement and its lookup. For close, with (int fd) and (fd), it makes next_close,
// then found_close, whose initialiser does the lookup at start-up, then a close that notes the
// call and forwards fd. The names in args must match those in params, in the same order.
#define KESTRIX_FORWARD(kind, returnType, name, params, args)   \
 namespace                                                      \
 {                                                              \
  Next<returnType params> next_##name { #name };                \
  [[maybe_unused]] const bool found_##name = next_##name.get(); \
 }                                                              \
 extern "C" returnType name params                              \
 {                                                              \
  note (kind, #name);                                           \
  return next_##name.get() args;                                \
 }

// In each of these the call is noted before it is forwarded, so one that fails or returns at once
// counts too.
KESTRIX_FORWARD (Kind::lock, int, pthread_mutex_lock, (pthread_mutex_t * m), (m))
KESTRIX_FORWARD (Kind::lock, int, pthread_mutex_timedlock, (pthread_mutex_t * m, const timespec* t), (m, t))
KESTRIX_FORWARD (Kind::lock, int, pthread_rwlock_rdlock, (pthread_rwlock_t * l), (l))
KESTRIX_FORWARD (Kind::lock, int, pthread_rwlock_wrlock, (pthread_rwlock_t * l), (l))

KESTRIX_FORWARD (Kind::blockingCall, ssize_t, read, (int fd, void* b, size_t n), (fd, b, n))
KESTRIX_FORWARD (Kind::blockingCall, ssize_t, write, (int fd, const void* b, size_t n), (fd, b, n))
KESTRIX_FORWARD (Kind::blockingCall, ssize_t, readv, (int fd, const iovec* v, int n), (fd, v, n))
KESTRIX_FORWARD (Kind::blockingCall, ssize_t, writev, (int fd, const iovec* v, int n), (fd, v, n))
KESTRIX_FORWARD (Kind::blockingCall, ssize_t, pread, (int fd, void* b, size_t n, off_t o), (fd, b, n, o))
KESTRIX_FORWARD (Kind::blockingCall, ssize_t, pwrite, (int fd, const void* b, size_t n, off_t o), (fd, b, n, o))
KESTRIX_FORWARD (Kind::blockingCall, int, close, (int fd), (fd))
KESTRIX_FORWARD (Kind::blockingCall, int, fsync, (int fd), (fd))
KESTRIX_FORWARD (Kind::blockingCall, FILE*, fopen, (const char* p, const char* m), (p, m))
KESTRIX_FORWARD (Kind::blockingCall, int, fclose, (FILE * f), (f))
KESTRIX_FORWARD (Kind::blockingCall, size_t, fread, (void* b, size_t s, size_t n, FILE* f), (b, s, n, f))
KESTRIX_FORWARD (Kind::blockingCall, size_t, fwrite, (const void* b, size_t s, size_t n, FILE* f), (b, s, n, f))
KESTRIX_FORWARD (Kind::blockingCall, int, fflush, (FILE * f), (f))
KESTRIX_FORWARD (Kind::blockingCall, int, fputs, (const char* s, FILE* f), (s, f))
KESTRIX_FORWARD (Kind::blockingCall, int, puts, (const char* s), (s))
KESTRIX_FORWARD (Kind::blockingCall, int, poll, (pollfd * f, nfds_t n, int t), (f, n, t))
KESTRIX_FORWARD (Kind::blockingCall, int, select, (int n, fd_set* r, fd_set* w, fd_set* e, timeval* t), (n, r, w, e, t))
KESTRIX_FORWARD (Kind::blockingCall, int, epoll_wait, (int e, epoll_event* v, int n, int t), (e, v, n, t))
KESTRIX_FORWARD (Kind::blockingCall, int, nanosleep, (const timespec* r, timespec* rem), (r, rem))
KESTRIX_FORWARD (Kind::blockingCall, int, clock_nanosleep, (clockid_t c, int f, const timespec* r, timespec* rem), (c, f, r, rem))
KESTRIX_FORWARD (Kind::blockingCall, int, usleep, (useconds_t u), (u))
KESTRIX_FORWARD (Kind::blockingCall, unsigned int, sleep, (unsigned int s), (s))
KESTRIX_FORWARD (Kind::blockingCall, int, sched_yield, (), ())
KESTRIX_FORWARD (Kind::blockingCall, ssize_t, send, (int fd, const void* b, size_t n, int f), (fd, b, n, f))
KESTRIX_FORWARD (Kind::blockingCall, ssize_t, sendto, (int fd, const void* b, size_t n, int f, const sockaddr* a, socklen_t l), (fd, b, n, f, a, l))
KESTRIX_FORWARD (Kind::blockingCall, ssize_t, sendmsg, (int fd, const msghdr* m, int f), (fd, m, f))
KESTRIX_FORWARD (Kind::blockingCall, ssize_t, recv, (int fd, void* b, size_t n, int f), (fd, b, n, f))
KESTRIX_FORWARD (Kind::blockingCall, ssize_t, recvfrom, (int fd, void* b, size_t n, int f, sockaddr* a, socklen_t* l), (fd, b, n, f, a, l))
KESTRIX_FORWARD (Kind::blockingCall, ssize_t, recvmsg, (int fd, msghdr* m, int f), (fd, m, f))
KESTRIX_FORWARD (Kind::blockingCall, int, connect, (int fd, const sockaddr* a, socklen_t l), (fd, a, l))
KESTRIX_FORWARD (Kind::blockingCall, int, accept, (int fd, sockaddr* a, socklen_t* l), (fd, a, l))

#undef KESTRIX_FORWARD

// open and openat take their mode only when they may create the file.
namespace
{
Next<int (const char*, int, ...)> next_open { "open" };
Next<int (int, const char*, int, ...)> next_openat { "openat" };
[[maybe_unused]] const bool found_open = next_open.get();
[[maybe_unused]] const bool found_openat = next_openat.get();

mode_t modeArgument (int flags, va_list args) noexcept
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? (mode_t) va_arg (args, unsigned int) : 0;
}
}

extern "C" int open (const char* path, int flags, ...)
{
    va_list args;
    va_start (args, flags);
    const auto mode = modeArgument (flags, args);
    va_end (args);

    note (Kind::blockingCall, "open");
    // The mode is passed on every time; open ignores it when the flags do not call for one.
    return next_open.get() (path, flags, mode);
}

extern "C" int openat (int directory, const char* path, int flags, ...)
{
    va_list args;
    va_start (args, flags);
    const auto mode = modeArgument (flags, args);
    va_end (args);

    note (Kind::blockingCall, "openat");
    return next_openat.get() (directory, path, flags, mode);
}
