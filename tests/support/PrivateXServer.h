/*
 * Starts a private X server on the first free display number found by counting upward from a start
 * derived from the pid, skipping numbers whose lock file exists. A number counts as taken by this
 * object only when its socket appears within 20 seconds; otherwise that server is dropped and the
 * next number is tried. running() reports whether any attempt succeeded.
 */
#pragma once

#include "tests/support/ChildProcess.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

// A private X server (Debian's Xvfb) on a display number nobody holds, ended
// with the object.
class PrivateXServer
{
public:
    PrivateXServer()
    {
        namespace fs = std::filesystem;
        // The pid-based start spreads concurrent tests over displays: pid 12345 gives 100 + 345 =
        // 445.
        for (int number = 100 + ::getpid() % 400; ! server && number < 1000; ++number)
        {
            if (fs::exists ("/tmp/.X" + std::to_string (number) + "-lock"))
                continue;
            display = ":" + std::to_string (number);
            server = std::make_unique<testsupport::ChildProcess> (
                std::vector<std::string> { "Xvfb", display, "-screen", "0", "1400x900x24", "-nolisten", "tcp" });
            const auto socket = "/tmp/.X11-unix/X" + std::to_string (number);
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds (20);
            // Waits until the socket shows up, the server exits or 20 s pass; waitForExit's 50 ms
            // timeout paces the loop.
            while (! fs::exists (socket) && ! server->waitForExit (std::chrono::milliseconds (50))
                   && std::chrono::steady_clock::now() < limit)
                ;
            // Resetting kills a server whose socket never appeared, and the loop goes on to the
            // next number.
            if (! fs::exists (socket))
                server.reset();
        }
    }

    bool running() const { return server != nullptr; }
    std::string display;

private:
    std::unique_ptr<testsupport::ChildProcess> server;
};
