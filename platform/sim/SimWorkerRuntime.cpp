/*
 * Runs real threads against a shared virtual clock. Counters under the clock's lock track the
 * threads started and not ended (running) and the counted threads that are neither asleep nor
 * waiting here (busy). Sleepers post wake-up times, and whenever busy reaches zero,
 * advanceWhenStill jumps the clock to the earliest wake-up and makes those sleepers busy again. A
 * waiter's condition is checked on entry and afterwards only when a thread ends. Threads and
 * SimThread handles hold the Clock by shared pointer, so it outlives this object.
 */
#include "platform/sim/SimWorkerRuntime.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>

namespace platform::sim
{
// One thread started here: whether its body has returned.
struct SimWorkerRuntime::Run
{
    bool ended = false;
};

struct SimWorkerRuntime::Clock
{
    // A thread waiting here until something that a thread's end brings about.
    struct Waiter
    {
        std::function<bool()> ready;
        // Whether the waiter was counted decides whether it gives up a busy share while waiting
        // and takes it back on release or time-out.
        bool counted;
        bool released = false;
    };

    std::mutex lock;
    std::condition_variable changed;
    int64_t nowNs = 0;
    int running = 0; // started here and not ended
    int busy = 0;    // counted threads neither asleep nor waiting here
    std::set<std::thread::id> counted;
    // A multiset, since two sleepers can share one wake-up time.
    std::multiset<int64_t> wakeUps;
    std::list<Waiter*> waiters;

    // All under the lock.
    bool countsThisThread() const { return counted.count (std::this_thread::get_id()) > 0; }

    void advanceWhenStill()
    {
        // Any busy thread holds the clock still, and with no sleepers there is nothing to jump to.
        if (busy > 0 || wakeUps.empty())
            return;
        // Example: with the clock at 5 ms and wake-ups at 12, 12 and 20 ms, the clock jumps to 12
        // ms, both 12 ms sleepers become busy, and 20 ms stays queued.
        nowNs = std::max (nowNs, *wakeUps.begin());
        while (! wakeUps.empty() && *wakeUps.begin() <= nowNs)
        {
            wakeUps.erase (wakeUps.begin());
            ++busy; // the sleeper runs again from this moment
        }
        // Sleepers wait on this condition and recheck the new time.
        changed.notify_all();
    }

    void releaseReadyWaiters()
    {
        for (auto* waiter : waiters)
            if (! waiter->released && waiter->ready())
            {
                waiter->released = true;
                // Only counted waiters add to busy, because an uncounted thread never took a share
                // from it.
                busy += waiter->counted ? 1 : 0;
            }
    }

    // Waits without holding the clock until `ready` holds, or at most
    // `timeout` of real time; false on time-out.
    bool waitUntil (std::unique_lock<std::mutex>& hold, std::function<bool()> ready, std::optional<std::chrono::milliseconds> timeout)
    {
        if (ready())
            return true;
        Waiter waiter { std::move (ready), countsThisThread() };
        waiters.push_back (&waiter);
        // A counted waiter stops holding the clock, which may let time move at once.
        busy -= waiter.counted ? 1 : 0;
        advanceWhenStill();
        const auto released = [&waiter] { return waiter.released; };
        if (timeout)
            changed.wait_for (hold, *timeout, released);
        else
            changed.wait (hold, released);
        waiters.remove (&waiter);
        // On time-out the waiter was never released, so it takes its busy share back itself.
        if (! waiter.released)
            busy += waiter.counted ? 1 : 0;
        return waiter.released;
    }

    void begin()
    {
        const std::scoped_lock hold (lock);
        counted.insert (std::this_thread::get_id());
    }

    void end (Run& run)
    {
        const std::scoped_lock hold (lock);
        counted.erase (std::this_thread::get_id());
        // The thread became busy at launch or at its last wake-up, so ending gives that share up.
        --busy;
        --running;
        run.ended = true;
        releaseReadyWaiters();
        advanceWhenStill();
        changed.notify_all();
    }
};

namespace
{
class SimThread : public JoinableThread
{
public:
    SimThread (std::shared_ptr<SimWorkerRuntime::Clock> c, std::shared_ptr<SimWorkerRuntime::Run> r, std::thread t)
        : clock (std::move (c)), run (std::move (r)), thread (std::move (t))
    {
    }

    void join() override
    {
        {
            std::unique_lock hold (clock->lock);
            // Joining waits on the clock rather than on the thread, so a counted joiner frees the
            // clock while the thread still needs virtual time to pass.
            clock->waitUntil (hold, [this] { return run->ended; }, std::nullopt);
        }
        thread.join();
    }

private:
    std::shared_ptr<SimWorkerRuntime::Clock> clock;
    std::shared_ptr<SimWorkerRuntime::Run> run;
    std::thread thread;
};
} // namespace

SimWorkerRuntime::SimWorkerRuntime() : clock (std::make_shared<Clock>())
{
}

std::thread SimWorkerRuntime::launch (std::function<void()> body, const std::shared_ptr<Run>& run)
{
    {
        // Counted from now, so the clock cannot move before the thread runs.
        const std::scoped_lock hold (clock->lock);
        ++clock->running;
        ++clock->busy;
    }
    try
    {
        // The thread holds the clock, not this object, which may go first.
        return std::thread ([clock = clock, run, body = std::move (body)]() mutable
                            {
                                clock->begin();
                                body();
                                // The body and everything it captured are destroyed before end(),
                                // so a joiner or waitUntilIdle sees the thread as ended only after
                                // that.
                                body = nullptr;
                                clock->end (*run);
                            });
    }
    catch (const std::system_error&)
    {
        // The thread never started, so the counts taken above are undone, and the clock may move
        // if that left every counted thread still.
        const std::scoped_lock hold (clock->lock);
        --clock->running;
        --clock->busy;
        clock->advanceWhenStill();
        throw;
    }
}

bool SimWorkerRuntime::startDetachedThread (std::function<void()> body)
{
    // The load comes first so that a count of zero is not pushed negative. fetch_sub returns the
    // old value, so with a count of 2 exactly the next two starts are refused.
    if (refusedStarts.load() > 0 && refusedStarts.fetch_sub (1) > 0)
        return false;
    try
    {
        launch (std::move (body), std::make_shared<Run>()).detach();
    }
    catch (const std::system_error&)
    {
        return false;
    }
    ++started;
    return true;
}

std::unique_ptr<JoinableThread> SimWorkerRuntime::startThread (std::function<void()> body)
{
    auto run = std::make_shared<Run>();
    auto thread = launch (std::move (body), run);
    return std::make_unique<SimThread> (clock, std::move (run), std::move (thread));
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
    const std::scoped_lock hold (clock->lock);
    return clock->nowNs;
}

void SimWorkerRuntime::takePart()
{
    const std::scoped_lock hold (clock->lock);
    // Counted and made busy only on the first call; later calls change nothing.
    if (clock->counted.insert (std::this_thread::get_id()).second)
        ++clock->busy;
}

void SimWorkerRuntime::sleepMs (int milliseconds)
{
    if (milliseconds <= 0)
        return;
    std::unique_lock hold (clock->lock);
    // For example, sleepMs(250) at virtual 1 s wakes when the clock reaches 1.25 s.
    const auto wakeUp = clock->nowNs + milliseconds * nanosPerMs;
    // A thread not started here is counted from its first sleep on.
    if (! clock->counted.insert (std::this_thread::get_id()).second)
        --clock->busy;
    clock->wakeUps.insert (wakeUp);
    clock->advanceWhenStill();
    // When advanceWhenStill jumps past this wake-up it re-adds this thread to busy, so the thread
    // holds the clock again as soon as it wakes.
    clock->changed.wait (hold, [this, wakeUp] { return clock->nowNs >= wakeUp; });
}

bool SimWorkerRuntime::waitUntilIdle (int timeoutMs)
{
    std::unique_lock hold (clock->lock);
    // Only threads started here count in running. A counted caller frees the clock while it waits,
    // so the workers' sleeps can pass.
    return clock->waitUntil (hold, [this] { return clock->running == 0; }, std::chrono::milliseconds (timeoutMs));
}
} // namespace platform::sim
