#pragma once

/**
    Marks a call on the audio thread inside which the framework itself may block, so that the
    real-time checks can tell it from Kestrix's own code. The programs that run the checks define
    the two hooks; elsewhere they are absent and a scope costs two null checks. Kestrix's own
    code never names it: its one such call, the framework's parameter write, is wrapped at link
    time (RealtimeExemption.cpp).
*/
#if defined(__ELF__)
extern "C" __attribute__ ((weak, visibility ("default"))) void kestrixRealtimeExemptionBegin (const char* reason) noexcept;
extern "C" __attribute__ ((weak, visibility ("default"))) void kestrixRealtimeExemptionEnd() noexcept;
#endif

class ScopedRealtimeExemption final
{
public:
    explicit ScopedRealtimeExemption ([[maybe_unused]] const char* reason) noexcept
    {
#if defined(__ELF__)
        if (kestrixRealtimeExemptionBegin != nullptr)
            kestrixRealtimeExemptionBegin (reason);
#endif
    }

    ~ScopedRealtimeExemption() noexcept
    {
#if defined(__ELF__)
        if (kestrixRealtimeExemptionEnd != nullptr)
            kestrixRealtimeExemptionEnd();
#endif
    }

    ScopedRealtimeExemption (const ScopedRealtimeExemption&) = delete;
    ScopedRealtimeExemption& operator= (const ScopedRealtimeExemption&) = delete;
};
