#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport
{
// Runs `read` while a watcher stands by to free a reader stuck on the named
// pipe (by opening its writer end) should the read still be under way after
// `patience`; answers whether the read needed it.
inline bool readNeededFreeing (const std::string& pipePath, const std::function<void()>& read,
                               std::chrono::milliseconds patience)
{
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false, freed = false;
    std::thread watcher ([&] {
        std::unique_lock lock (mutex);
        if (finished.wait_for (lock, patience, [&] { return done; }))
            return;
        freed = true;
        if (const int end = ::open (pipePath.c_str(), O_WRONLY | O_NONBLOCK); end >= 0)
            ::close (end);
    });
    read();
    {
        const std::lock_guard lock (mutex);
        done = true;
    }
    finished.notify_one();
    watcher.join();
    return freed;
}
} // namespace testsupport
