#pragma once

#include "tests/support/EnvironmentGuard.h"
#include "tests/support/TemporaryFolder.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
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
        for (int i = 0; i < 500 && ! std::filesystem::exists (socket); ++i)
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
    testsupport::TemporaryFolder folder;
    testsupport::EnvironmentGuard environment;
    pid_t daemon = 0;
};
