#pragma once

#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD
 #include <cerrno>
 #include <csignal>
 #include <fcntl.h>
 #include <unistd.h>

 #include <atomic>

namespace kestrix
{
/**
    Turns SIGTERM and SIGINT into the application's own quit request on the message
    thread, so that a session logout or Ctrl-C keeps the state as the close button does.

    Threads: made and deleted on the message thread, where the quit request runs too; the
    handler runs on whichever thread takes the signal, and only restores the default actions
    and writes to a pipe.
*/
class QuitSignals final
{
public:
    explicit QuitSignals (std::function<void()> onQuitRequested)
    {
        int ends[2];

        if (pipe2 (ends, O_CLOEXEC | O_NONBLOCK) != 0)
            return;

        readEnd = ends[0];
        writeEnd = ends[1];

        juce::LinuxEventLoop::registerFdCallback (readEnd, [onQuitRequested] (int fd) {
            char drained[16];
            while (::read (fd, drained, sizeof (drained)) > 0)
            {}

            onQuitRequested();
        });

        setHandler (SIGTERM, handleSignal);
        setHandler (SIGINT, handleSignal);
    }

    ~QuitSignals()
    {
        if (readEnd < 0)
            return;

        setHandler (SIGTERM, SIG_DFL);
        setHandler (SIGINT, SIG_DFL);
        juce::LinuxEventLoop::unregisterFdCallback (readEnd);
        ::close (writeEnd.exchange (-1));
        ::close (readEnd);
    }

private:
    static void setHandler (int signalNumber, void (*handler) (int))
    {
        struct sigaction action
        {};
        action.sa_handler = handler;
        sigemptyset (&action.sa_mask);
        sigaddset (&action.sa_mask, SIGTERM);
        sigaddset (&action.sa_mask, SIGINT);
        sigaction (signalNumber, &action, nullptr);
    }

    // Any thread may take the signal, in the middle of anything, so only async-signal-safe
    // calls are made and errno is left as it was. The first signal asks for the quit and gives
    // both signals back their default action: a second one ends the process even while the
    // message thread is stuck and the quit never comes.
    static void handleSignal (int)
    {
        const auto savedErrno = errno;

        setHandler (SIGTERM, SIG_DFL);
        setHandler (SIGINT, SIG_DFL);

        const char wakeUp = 1;

        if (const auto fd = writeEnd.load(); fd >= 0)
            [[maybe_unused]]
            const auto written = ::write (fd, &wakeUp, 1);

        errno = savedErrno;
    }

    int readEnd = -1;
    // Lock-free, so the handler may read it while a quit closes the pipe.
    static inline std::atomic<int> writeEnd { -1 };

    JUCE_DECLARE_NON_COPYABLE (QuitSignals)
};
}

#endif
