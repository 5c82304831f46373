#pragma once

#include "tests/support/ChildProcess.h"
#include "tests/support/EnvironmentGuard.h"
#include "tests/support/TemporaryFolder.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <cstring>
#include <thread>

// A private session bus of its own (Debian's dbus-daemon) for one test, made
// the process's session bus while it lives. The daemon ends with the thread
// that made the bus, so make it on one that outlives its use.
class PrivateSessionBus
{
public:
    PrivateSessionBus()
    {
        const auto socket = folder.path() / "bus";
        address = "unix:path=" + socket.string();
        // Its complaints go where the test's own do.
        daemon = std::make_unique<testsupport::ChildProcess> (
            std::vector<std::string> { "dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address },
            "/dev/stderr");
        if (! daemon->started())
            return;
        for (int i = 0; i < 500 && ! accepts (socket); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        environment.set ("DBUS_SESSION_BUS_ADDRESS", address);
    }

    bool isRunning() const { return daemon->started() && std::filesystem::exists (folder.path() / "bus"); }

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
    std::unique_ptr<testsupport::ChildProcess> daemon;
};
