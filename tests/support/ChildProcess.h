#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport
{
// A program started by the test with the test's environment; killed and
// reaped when the object goes, unless it ended before. It is killed too when
// the thread that started it dies without that (the test crashing, or CTest's
// time limit), so a server or player never outlives its test: start it from a
// thread that lasts as long as it should run.
class ChildProcess
{
public:
    // Searches PATH when the program has no slash. Output goes to `outputFile`
    // (or /dev/null).
    explicit ChildProcess (const std::vector<std::string>& arguments, const std::string& outputFile = "/dev/null")
    {
        std::vector<char*> argv;
        for (const auto& argument : arguments)
            argv.push_back (const_cast<char*> (argument.c_str()));
        argv.push_back (nullptr);
        const int output = ::open (outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        int execFailed[2];
        if (output < 0 || ::pipe2 (execFailed, O_CLOEXEC) != 0)
        {
            if (output >= 0)
                ::close (output);
            return;
        }
        const pid_t parent = ::getpid();
        pid = ::fork();
        if (pid == 0)
            runInChild (argv.data(), output, execFailed[1], parent);
        ::close (execFailed[1]);
        ::close (output);
        // The pipe closes unread when the program runs; a byte says it could not.
        char failed = 0;
        ssize_t got;
        while ((got = ::read (execFailed[0], &failed, 1)) < 0 && errno == EINTR)
        {
        }
        ::close (execFailed[0]);
        if (pid > 0 && got == 1)
        {
            ::waitpid (pid, nullptr, 0);
            pid = -1;
        }
    }

    ~ChildProcess()
    {
        if (pid > 0 && ! exitCode)
        {
            ::kill (pid, SIGTERM);
            if (! waitForExit (std::chrono::seconds (5)))
            {
                ::kill (pid, SIGKILL);
                waitForExit (std::chrono::seconds (5));
            }
        }
    }

    ChildProcess (const ChildProcess&) = delete;
    ChildProcess& operator= (const ChildProcess&) = delete;

    bool started() const { return pid > 0; }
    pid_t processId() const { return pid; }

    // The exit code once the program has ended (a signal counts as 128 + its number).
    std::optional<int> waitForExit (std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (pid > 0 && ! exitCode)
        {
            int status = 0;
            const pid_t done = ::waitpid (pid, &status, WNOHANG);
            if (done == pid)
                exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
            else if (std::chrono::steady_clock::now() >= deadline)
                break;
            else
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
        return exitCode;
    }

private:
    // Between fork and exec only calls that are safe in a child of a threaded
    // process. A parent that died before the death signal was set has left the
    // child adopted already, so it checks.
    [[noreturn]] static void runInChild (char* const* argv, int output, int execFailed, pid_t parent)
    {
        if (::prctl (PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
            ::_exit (127);
        const int input = ::open ("/dev/null", O_RDONLY | O_CLOEXEC);
        if (input < 0 || ::dup2 (input, STDIN_FILENO) < 0 || ::dup2 (output, STDOUT_FILENO) < 0
            || ::dup2 (output, STDERR_FILENO) < 0)
            ::_exit (127);
        ::execvp (argv[0], argv);
        const char failed = 1;
        [[maybe_unused]] const auto written = ::write (execFailed, &failed, 1);
        ::_exit (127);
    }

    pid_t pid = -1;
    std::optional<int> exitCode;
};

// Runs a program to its end; its exit code, or nothing when it did not end in time.
inline std::optional<int> runToEnd (const std::vector<std::string>& arguments, std::chrono::milliseconds timeout)
{
    ChildProcess child (arguments);
    return child.waitForExit (timeout);
}
} // namespace testsupport
