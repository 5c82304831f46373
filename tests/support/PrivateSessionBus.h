#pragma once

#include "tests/support/EnvironmentGuard.h"
#include "tests/support/TemporaryFolder.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstring>
#include <thread>

extern char** environ;

// A private session bus of its own (Debian's dbus-daemon) for one test, made
// the process's session bus while it lives.
class PrivateSessionBus
{
public:
    PrivateSessionBus()
    {
        const auto socket = folder.path() / "bus";
        address = "unix:path=" + socket.string();
        std::string program = "dbus-daemon";
        std::string session = "--session";
        std::string nofork = "--nofork";
        std::string nopidfile = "--nopidfile";
        std::string listen = "--address=" + address;
        char* argv[] = { program.data(), session.data(), nofork.data(), nopidfile.data(), listen.data(), nullptr };
        if (posix_spawnp (&daemon, "dbus-daemon", nullptr, nullptr, argv, environ) != 0)
        {
            daemon = 0;
            return;
        }
        for (int i = 0; i < 500 && ! accepts (socket); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        environment.set ("DBUS_SESSION_BUS_ADDRESS", address);
    }

    ~PrivateSessionBus()
    {
        if (daemon > 0)
        {
            ::kill (daemon, SIGTERM);
            ::waitpid (daemon, nullptr, 0);
        }
    }

    bool isRunning() const { return daemon > 0 && std::filesystem::exists (folder.path() / "bus"); }

    std::string address;

private:
    // The socket file appears when the daemon binds it, a moment before it
    // listens; a client that connects in between is refused.
    static bool accepts (const std::filesystem::path& socket)
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy (address.sun_path, socket.c_str(), sizeof (address.sun_path) - 1);
        const int probe = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool accepted = probe >= 0 && ::connect (probe, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;
        if (probe >= 0)
            ::close (probe);
        return accepted;
    }

    testsupport::TemporaryFolder folder;
    testsupport::EnvironmentGuard environment;
    pid_t daemon = 0;
};
