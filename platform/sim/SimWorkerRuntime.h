#pragma once

#include "platform/WorkerRuntime.h"

#include <atomic>
#include <memory>
#include <thread>

namespace platform::sim
{
// Real threads on a virtual clock that stands still while any of them works.
// The clock moves only when every thread it counts is asleep or waiting for
// another, and then jumps to the earliest wake-up, so a 12 s job takes no real
// time and every step happens at the exact virtual time its sleeps add up to.
//
// Counted are the threads started here, and a test's own thread once it takes
// part (or from its first sleep here on): it then holds the clock except while
// it sleeps or waits here (joins a thread, waits until idle), so it acts at
// exact times, and must not wait elsewhere for work that needs time to pass.
// A thread blocked anywhere else (a latch, a lock) holds the clock too.
class SimWorkerRuntime : public WorkerRuntime
{
public:
    SimWorkerRuntime();

    bool startDetachedThread (std::function<void()> body) override;
    std::unique_ptr<JoinableThread> startThread (std::function<void()> body) override;
    bool enterMultithreadedApartment() override;
    void leaveApartment() override;
    int64_t monotonicNanos() override;
    void sleepMs (int milliseconds) override;

    double nowMs() { return static_cast<double> (monotonicNanos()) / 1.0e6; }
    // The calling thread is counted from now on.
    void takePart();

    // The next `count` thread starts are refused.
    void refuseThreadStarts (int count) { refusedStarts = count; }
    // The next `count` apartment joins fail.
    void failApartmentJoins (int count) { failedJoins = count; }

    // Detached threads only.
    int threadsStarted() const { return started.load(); }
    int apartmentsLeft() const { return left.load(); }
    // Waits until every thread started here has ended; false on time-out (real ms).
    bool waitUntilIdle (int timeoutMs = 20000);

    struct Clock;
    struct Run;

private:
    std::thread launch (std::function<void()> body, const std::shared_ptr<Run>& run);

    std::shared_ptr<Clock> clock;
    std::atomic<int> refusedStarts { 0 };
    std::atomic<int> failedJoins { 0 };
    std::atomic<int> started { 0 };
    std::atomic<int> left { 0 };
};
} // namespace platform::sim
