#include "QuitSignals.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>

using namespace kestrix;

// Each case runs in a child process of its own: the handlers are process-wide, and no message
// loop runs there, so every quit request stays pending as with a message thread that is stuck.
namespace
{
// The handler's wake-up pipe is the process's one non-blocking pipe; filled up, it makes
// the handler's write fail as it does when the message thread has fallen far behind.
void fillNonBlockingPipes()
{
    for (const auto& entry : std::filesystem::directory_iterator ("/proc/self/fd"))
    {
        const auto fd = std::stoi (entry.path().filename().string());
        const auto flags = fcntl (fd, F_GETFL);

        if (flags < 0 || (flags & O_ACCMODE) != O_WRONLY || (flags & O_NONBLOCK) == 0)
            continue;

        const char bytes[4096] {};
        while (::write (fd, bytes, sizeof (bytes)) > 0)
        {}
    }
}

struct QuitSignalsTest : testing::TestWithParam<int>
{
    void SetUp() override { GTEST_FLAG_SET (death_test_style, "threadsafe"); }
};
}

TEST_P (QuitSignalsTest, TheFirstSignalOnlyAsksToQuit)
{
    EXPECT_EXIT (
        {
            const QuitSignals signals ([] {});
            std::raise (GetParam());
            std::_Exit (3);
        },
        testing::ExitedWithCode (3), "");
}

TEST_P (QuitSignalsTest, ASecondSignalWhileTheQuitIsPendingEndsTheProcess)
{
    EXPECT_EXIT (
        {
            const QuitSignals signals ([] {});
            std::raise (GetParam());
            std::raise (GetParam() == SIGINT ? SIGTERM : SIGINT);
            std::raise (GetParam());
            std::_Exit (3);
        },
        testing::KilledBySignal (GetParam() == SIGINT ? SIGTERM : SIGINT), "");
}

TEST_P (QuitSignalsTest, TheHandlerKeepsErrno)
{
    EXPECT_EXIT (
        {
            const QuitSignals signals ([] {});
            fillNonBlockingPipes();

            errno = ERANGE;
            std::raise (GetParam());
            std::_Exit (errno == ERANGE ? 0 : 1);
        },
        testing::ExitedWithCode (0), "");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (TermAndInt, QuitSignalsTest, testing::Values (SIGTERM, SIGINT),
                          [] (const auto& param) { return param.param == SIGTERM ? "SIGTERM" : "SIGINT"; });
// clang-format on
