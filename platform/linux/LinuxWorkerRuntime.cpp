/*
 * Runs work on std::thread: joinable threads behind the JoinableThread interface, detached threads
 * whose start failure comes back as false, a steady clock in nanoseconds and millisecond sleeps.
 */
#include "platform/linux/LinuxWorkerRuntime.h"

#include <chrono>
#include <system_error>
#include <thread>

namespace platform
{
namespace
{
class PlainThread : public JoinableThread
{
public:
    // The thread starts at construction; join must come before destruction, or std::thread's
    // destructor ends the process.
    explicit PlainThread (std::function<void()> body) : thread (std::move (body)) {}
    void join() override { thread.join(); }

private:
    std::thread thread;
};
} // namespace

std::unique_ptr<JoinableThread> LinuxWorkerRuntime::startThread (std::function<void()> body)
{
    return std::make_unique<PlainThread> (std::move (body));
}

bool LinuxWorkerRuntime::startDetachedThread (std::function<void()> body)
{
    // When no thread can be started, std::thread throws std::system_error; that becomes false, and
    // the body does not run.
    try
    {
        std::thread (std::move (body)).detach();
        return true;
    }
    catch (const std::system_error&)
    {
        return false;
    }
}

int64_t LinuxWorkerRuntime::monotonicNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

void LinuxWorkerRuntime::sleepMs (int milliseconds)
{
    std::this_thread::sleep_for (std::chrono::milliseconds (milliseconds));
}
} // namespace platform
