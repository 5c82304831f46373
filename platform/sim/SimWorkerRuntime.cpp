#include "platform/sim/SimWorkerRuntime.h"

#include <thread>

namespace platform::sim
{
SimWorkerRuntime::SimWorkerRuntime() : origin (std::chrono::steady_clock::now())
{
}

bool SimWorkerRuntime::startDetachedThread (std::function<void()> body)
{
    if (refusedStarts.load() > 0 && refusedStarts.fetch_sub (1) > 0)
        return false;
    ++started;
    {
        const std::scoped_lock hold (live->lock);
        ++live->running;
    }
    // The thread holds the count, not this object, which may go first.
    std::thread ([state = live, body = std::move (body)]() mutable
                 {
                     body();
                     body = nullptr;
                     const std::scoped_lock hold (state->lock);
                     --state->running;
                     state->changed.notify_all();
                 })
        .detach();
    return true;
}

bool SimWorkerRuntime::enterMultithreadedApartment()
{
    return ! (failedJoins.load() > 0 && failedJoins.fetch_sub (1) > 0);
}

void SimWorkerRuntime::leaveApartment()
{
    ++left;
}

int64_t SimWorkerRuntime::monotonicNanos()
{
    const auto real = std::chrono::steady_clock::now() - origin;
    return std::chrono::duration_cast<std::chrono::nanoseconds> (real).count() * timeScale;
}

void SimWorkerRuntime::sleepMs (int milliseconds)
{
    std::this_thread::sleep_for (std::chrono::microseconds (milliseconds * 1000 / timeScale));
}

bool SimWorkerRuntime::waitUntilIdle (int timeoutMs)
{
    std::unique_lock hold (live->lock);
    return live->changed.wait_for (hold, std::chrono::milliseconds (timeoutMs), [this] { return live->running == 0; });
}
} // namespace platform::sim
