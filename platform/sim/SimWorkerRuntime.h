#pragma once

#include "platform/WorkerRuntime.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace platform::sim
{
// Real threads on a fast virtual clock: one virtual millisecond passes in
// 1/timeScale real milliseconds, and sleeps are shortened alike, so a 12 s
// job takes well under a second while its steps keep their order in time.
class SimWorkerRuntime : public WorkerRuntime
{
public:
    static constexpr int64_t timeScale = 20;

    SimWorkerRuntime();

    bool startDetachedThread (std::function<void()> body) override;
    bool enterMultithreadedApartment() override;
    void leaveApartment() override;
    int64_t monotonicNanos() override;
    void sleepMs (int milliseconds) override;

    double nowMs() { return static_cast<double> (monotonicNanos()) / 1.0e6; }

    // The next `count` thread starts are refused.
    void refuseThreadStarts (int count) { refusedStarts = count; }
    // The next `count` apartment joins fail.
    void failApartmentJoins (int count) { failedJoins = count; }

    int threadsStarted() const { return started.load(); }
    int apartmentsLeft() const { return left.load(); }
    // Waits until every thread started here has ended; false on time-out (real ms).
    bool waitUntilIdle (int timeoutMs = 20000);

private:
    struct Live
    {
        std::mutex lock;
        std::condition_variable changed;
        int running = 0;
    };

    std::shared_ptr<Live> live = std::make_shared<Live>();
    std::atomic<int> refusedStarts { 0 };
    std::atomic<int> failedJoins { 0 };
    std::atomic<int> started { 0 };
    std::atomic<int> left { 0 };
    const std::chrono::steady_clock::time_point origin;
};
} // namespace platform::sim
