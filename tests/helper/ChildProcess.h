#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace helper::testing
{
// A program started by the test with the test's environment; killed and
// reaped when the object goes, unless it ended before.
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
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);
        if (posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy (&actions);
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
    pid_t pid = -1;
    std::optional<int> exitCode;
};

// Runs a program to its end; its exit code, or nothing when it did not end in time.
inline std::optional<int> runToEnd (const std::vector<std::string>& arguments, std::chrono::milliseconds timeout)
{
    ChildProcess child (arguments);
    return child.waitForExit (timeout);
}
} // namespace helper::testing
