/*
 * Starts the platform test peer as a child process in "hold" mode, with its standard output sent
 * into a pipe, so a test can wait until the peer holds the named section and mutex and then kill
 * it. The constructor spawns the peer and keeps the pipe's read end. waitUntilReady reads that
 * pipe for the agreed ready line. kill, also run by the destructor, ends and reaps the child, so
 * the order is construct, wait, then kill or destroy.
 */
#pragma once

#include "tests/platform/PeerProtocol.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/EnvironmentGuard.h"
#include "tests/support/Eventually.h"
#include "tests/support/TemporaryFolder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testsupport
{
// The peer program holding a section and a mutex until it is killed.
class HoldingPeer
{
public:
    HoldingPeer (const std::string& sectionName, std::size_t size, const std::string& mutexName)
    {
        int pipeEnds[2];
        // O_CLOEXEC keeps both pipe ends out of the child's exec; the child still gets the write
        // end as its stdout through the dup2 action. If pipe2 fails, child and readyOutput stay -1
        // and waitUntilReady returns false.
        if (::pipe2 (pipeEnds, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init (&actions);
        ::posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDOUT_FILENO);

        const auto peer = testsupport::builtPath ("PLATFORM_TEST_PEER");
        std::vector<std::string> arguments { peer, "hold", sectionName, std::to_string (size), mutexName };
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back (argument.data());
        argv.push_back (nullptr);
        // On a failed spawn child is -1, so waitUntilReady and kill both do nothing.
        if (::posix_spawn (&child, peer.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            child = -1;
        ::posix_spawn_file_actions_destroy (&actions);
        ::close (pipeEnds[1]);
        // The parent closed its copy of the write end, so once the peer exits, read returns 0
        // instead of blocking.
        readyOutput = pipeEnds[0];
    }

    ~HoldingPeer()
    {
        kill();
        if (readyOutput >= 0)
            ::close (readyOutput);
    }

    HoldingPeer (const HoldingPeer&) = delete;
    HoldingPeer& operator= (const HoldingPeer&) = delete;

    // True once the peer said it holds both.
    bool waitUntilReady()
    {
        // child is -1 after a failed spawn and after kill.
        if (child <= 0 || readyOutput < 0)
            return false;
        std::string line;
        pollfd waiting { readyOutput, POLLIN, 0 };
        // Gathers chunks until a newline arrives, or until poll waits 10 s or fails. For example,
        // "re" then "ady\n" join into one line over two reads.
        while (line.find ('\n') == std::string::npos && ::poll (&waiting, 1, 10000) == 1)
        {
            char buffer[64];
            const auto count = ::read (readyOutput, buffer, sizeof (buffer));
            if (count <= 0)
                return false;
            line.append (buffer, static_cast<std::size_t> (count));
        }
        // Only the exact text "ready\n" counts, so any extra output read with it gives false.
        return line == std::string (peer::readyLine) + "\n";
    }

    // Kills the peer and waits until the system has ended it.
    void kill()
    {
        if (child <= 0)
            return;
        ::kill (child, SIGKILL);
        int status = 0;
        // waitpid is retried when a signal interrupts it, so the child is reaped before kill
        // returns.
        while (::waitpid (child, &status, 0) < 0 && errno == EINTR)
        {
        }
        // A second call, such as the destructor's after an explicit kill, then returns at once.
        child = -1;
    }

private:
    pid_t child = -1;
    int readyOutput = -1;
};
} // namespace testsupport
