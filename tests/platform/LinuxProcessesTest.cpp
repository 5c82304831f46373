/*
 * Tests LinuxProcesses against the test process itself and against a helper peer program found
 * through builtPath. The peer's behaviour is chosen through environment variables that the child
 * inherits. The listing must report this process with its parent, short name and a recent start
 * time. A started program must appear as a child, report isRunning until it is killed, and then be
 * reaped. It must get no arguments, and its output must not reach the parent's stdout or stderr.
 * Paths that cannot run must give nullptr.
 */
#include "platform/linux/LinuxProcesses.h"
#include "tests/platform/LinuxTestSupport.h"
#include "tests/support/BuildPaths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>

namespace
{
using namespace platform;

// Wall-clock milliseconds since the Unix epoch, the scale on which startTimeMs is compared.
int64_t nowUnixMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds> (system_clock::now().time_since_epoch()).count();
}

std::optional<ProcessEntry> findProcess (const std::vector<ProcessEntry>& list, uint32_t processId)
{
    for (const auto& entry : list)
        if (entry.processId == processId)
            return entry;
    return std::nullopt;
}

// Matches on both the parent id and the name, so peers started by other processes do not count.
std::optional<ProcessEntry> findChildNamed (LinuxProcesses& processes, const std::string& name)
{
    for (const auto& entry : processes.list())
        if (entry.parentProcessId == processes.currentProcessId() && entry.executableName == name)
            return entry;
    return std::nullopt;
}

// The executable name the listing is expected to report for the peer: the file name of its built
// path.
const std::string peerName = std::filesystem::path (testsupport::builtPath ("PLATFORM_TEST_PEER")).filename().string();

TEST (LinuxProcesses, ListHoldsThisProcessWithItsParentNameAndStartTime)
{
    LinuxProcesses processes;
    EXPECT_EQ (processes.currentProcessId(), static_cast<uint32_t> (::getpid()));

    const auto self = findProcess (processes.list(), processes.currentProcessId());
    ASSERT_TRUE (self.has_value());
    EXPECT_EQ (self->parentProcessId, static_cast<uint32_t> (::getppid()));
    // program_invocation_short_name is glibc's base name of argv[0].
    EXPECT_EQ (self->executableName, program_invocation_short_name);
    // Started before now, and not long ago: a test executable runs for seconds.
    EXPECT_LE (self->startTimeMs, nowUnixMs() + 1000);
    // A lower bound of ten minutes ago keeps the start time from being far in the past.
    EXPECT_GT (self->startTimeMs, nowUnixMs() - 10 * 60 * 1000);

    const auto parent = findProcess (processes.list(), self->parentProcessId);
    ASSERT_TRUE (parent.has_value());
    // The parent started no later than this process; the extra second allows for start times
    // rounded from kernel ticks.
    EXPECT_LE (parent->startTimeMs, self->startTimeMs + 1000);
}

TEST (LinuxProcesses, StartedProgramIsAChildOfThisProcessUntilItEnds)
{
    testsupport::EnvironmentGuard environment;
    // Wait mode keeps the peer running until it is killed; the variable reaches the peer because
    // the child inherits the environment.
    environment.set (peer::modeVariable, "wait");
    LinuxProcesses processes;
    const auto before = nowUnixMs();

    auto started = processes.startProgram (testsupport::builtPath ("PLATFORM_TEST_PEER"));
    ASSERT_NE (started, nullptr);
    EXPECT_TRUE (started->isRunning());

    std::optional<ProcessEntry> child;
    // The child may not show up in the listing as soon as startProgram returns, so the listing is
    // polled.
    ASSERT_TRUE (testsupport::eventually ([&] { return (child = findChildNamed (processes, peerName)).has_value(); }));
    // The kernel counts start times in clock ticks from a boot time in whole seconds.
    EXPECT_GE (child->startTimeMs, before - 1000);
    EXPECT_LE (child->startTimeMs, nowUnixMs() + 1000);

    // SIGKILL cannot be caught, so the child ends whatever mode it runs in.
    ASSERT_EQ (::kill (static_cast<pid_t> (child->processId), SIGKILL), 0);
    ASSERT_TRUE (testsupport::eventually ([&] { return ! started->isRunning(); }));
    // Reaped: no zombie is left behind.
    EXPECT_FALSE (std::filesystem::exists ("/proc/" + std::to_string (child->processId)));
}

TEST (LinuxProcesses, StartedProgramGetsNoArgumentsAndItsOutputIsDiscarded)
{
    testsupport::TemporaryFolder folder;
    const auto doneFile = folder.path() / "done";
    const auto capturedOutput = folder.path() / "output";
    testsupport::EnvironmentGuard environment;
    environment.set (peer::modeVariable, "print");
    environment.set (peer::doneFileVariable, doneFile.string());

    // Anything the child inherited as its output would land in this file.
    std::fflush (stdout);
    // stdout is flushed too, on the line above, so the test's own buffered text is written before
    // the descriptors are swapped and stays out of the capture file.
    std::fflush (stderr);
    // The original descriptors are duplicated so they can be put back once the child has ended.
    const int savedOut = ::dup (STDOUT_FILENO);
    const int savedErr = ::dup (STDERR_FILENO);
    const int capture = ::open (capturedOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE (capture, 0);
    ::dup2 (capture, STDOUT_FILENO);
    ::dup2 (capture, STDERR_FILENO);

    LinuxProcesses processes;
    auto started = processes.startProgram (testsupport::builtPath ("PLATFORM_TEST_PEER"));
    // Waiting for the child to end means anything it wrote through inherited descriptors is
    // already in the capture file.
    const bool ended = started != nullptr && testsupport::eventually ([&] { return ! started->isRunning(); });

    ::dup2 (savedOut, STDOUT_FILENO);
    ::dup2 (savedErr, STDERR_FILENO);
    ::close (savedOut);
    ::close (savedErr);
    ::close (capture);

    // Asserted only after stdout and stderr are restored, so a failure message is not swallowed by
    // the capture file.
    ASSERT_TRUE (ended);
    // The peer writes the file only when it ran without arguments in print mode.
    EXPECT_TRUE (std::filesystem::exists (doneFile));
    std::ifstream output (capturedOutput);
    std::stringstream text;
    text << output.rdbuf();
    // The marker is what the peer prints in print mode; its absence shows the child's output never
    // reached the descriptors it inherited.
    EXPECT_EQ (text.str().find (peer::outputMarker), std::string::npos);
}

TEST (LinuxProcesses, ProgramsThatCannotRunAreNotStarted)
{
    testsupport::TemporaryFolder folder;
    const auto notExecutable = folder.path() / "not-executable";
    std::ofstream (notExecutable) << "#!/bin/sh\nexit 0\n";
    ::chmod (notExecutable.c_str(), 0644);
    const auto notAProgram = folder.path() / "not-a-program";
    std::ofstream (notAProgram) << "plain text\n";
    ::chmod (notAProgram.c_str(), 0755);

    LinuxProcesses processes;
    // The cases are a missing file, a script without the execute bit, a folder, an executable file
    // with plain text and no interpreter line, and an empty path.
    for (const auto& program : { folder.path() / "missing", notExecutable, folder.path(), notAProgram,
                                 std::filesystem::path() })
    {
        SCOPED_TRACE (program.string());
        EXPECT_EQ (processes.startProgram (program), nullptr);
    }
}
} // namespace
