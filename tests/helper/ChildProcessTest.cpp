#include "tests/support/ChildProcess.h"
#include "tests/support/Eventually.h"
#include "tests/support/ProcessState.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using testsupport::ChildProcess;

// A program that cannot be found reports not started, while one that can runs to exit code 0.
TEST (ChildProcessTest, AProgramThatCannotRunIsNotStarted)
{
    ChildProcess missing ({ "duoflect-no-such-program" });
    EXPECT_FALSE (missing.started());
    ChildProcess present ({ "true" });
    ASSERT_TRUE (present.started());
    EXPECT_EQ (present.waitForExit (std::chrono::seconds (10)), std::optional<int> (0));
}

// A test that CTest kills for its time limit gets no chance to stop its
// servers: they must end with its process, not run on.
TEST (ChildProcessTest, AProgramEndsWithTheTestProcessThatStartedIt)
{
    int pidPipe[2];
    ASSERT_EQ (::pipe (pidPipe), 0);
    // The fork stands in for the test process, so this process can kill it with SIGKILL, as a time
    // limit does, and then watch what becomes of its program.
    const pid_t test = ::fork();
    ASSERT_GE (test, 0);
    if (test == 0)
    {
        ::close (pidPipe[0]);
        ChildProcess program ({ "sleep", "60" });
        const pid_t started = program.processId();
        [[maybe_unused]] const auto written = ::write (pidPipe[1], &started, sizeof started);
        ::pause();
        ::_exit (0);
    }
    ::close (pidPipe[1]);
    pid_t program = -1;
    // Blocks until the forked test has written the program's pid, so the kill below cannot come
    // before the program was started.
    const auto got = ::read (pidPipe[0], &program, sizeof program);
    ::close (pidPipe[0]);
    ::kill (test, SIGKILL);
    ::waitpid (test, nullptr, 0);
    ASSERT_EQ (got, static_cast<ssize_t> (sizeof program));
    ASSERT_GT (program, 0);
    const bool gone = testsupport::eventually ([program] { return testsupport::hasEnded (program); }, std::chrono::seconds (30));
    // A failing run leaves no sleeping program behind.
    if (! gone)
        ::kill (program, SIGKILL);
    EXPECT_TRUE (gone) << "the program outlived the test process that started it";
}
