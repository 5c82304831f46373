/*
 * Tests readThreadTimes and isThreadReadyOrRunning on a helper thread that the test switches
 * between spinning and sleeping on a condition variable. It also checks the calling thread while
 * it is pinned to one core together with a spinning rival, where its waiting-for-CPU time has to
 * grow. A second test expects ids that belong to no thread of this process to give false.
 */
#include "platform/ThreadTimes.h"
#include "tests/support/Eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sched.h>
#include <thread>
#include <vector>

namespace
{
using namespace platform;

// A thread that either spins or sleeps on a condition, as the test says.
class ObservedThread
{
public:
    ObservedThread()
        : thread ([this] {
              id = currentThreadId();
              // While not asleep, each pass only takes and drops the lock, so the thread keeps
              // burning CPU.
              while (! stop.load())
              {
                  std::unique_lock lock (mutex);
                  if (sleeping)
                      changed.wait (lock, [this] { return ! sleeping || stop.load(); });
              }
          })
    {
    }

    ~ObservedThread()
    {
        {
            std::lock_guard lock (mutex);
            // stop is set under the mutex, so the notify cannot fall between the waiter's
            // predicate check and its wait.
            stop = true;
        }
        changed.notify_all();
        thread.join();
    }

    void setSleeping (bool shouldSleep)
    {
        {
            std::lock_guard lock (mutex);
            sleeping = shouldSleep;
        }
        changed.notify_all();
    }

    // Stays 0 until the thread has stored its own id; the test polls for a nonzero value.
    std::atomic<int64_t> id { 0 };

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool sleeping = false;
    std::atomic<bool> stop { false };
    std::thread thread;
};

void pinCallingThreadTo (int core)
{
    cpu_set_t only;
    CPU_ZERO (&only);
    CPU_SET (core, &only);
    // pid 0 means the calling thread; the result is not checked.
    sched_setaffinity (0, sizeof only, &only);
}

TEST (LinuxThreadTimes, AThreadIsSeenRunningSleepingAndWaitingForACpu)
{
    ObservedThread observed;
    ASSERT_TRUE (testsupport::eventually ([&] { return observed.id.load() != 0; }));
    const int64_t id = observed.id.load();

    // Spinning: ready or running, and its CPU time grows.
    ThreadTimes first, later;
    ASSERT_TRUE (readThreadTimes (id, first));
    EXPECT_TRUE (testsupport::eventually ([&] { return isThreadReadyOrRunning (id); }));
    EXPECT_TRUE (testsupport::eventually ([&] { return readThreadTimes (id, later) && later.onCpuNanos > first.onCpuNanos; }));

    // Asleep on its condition: neither.
    observed.setSleeping (true);
    EXPECT_TRUE (testsupport::eventually ([&] { return ! isThreadReadyOrRunning (id); }));

    // Sharing one core with this thread, both spinning: each waits its turn.
    cpu_set_t allowed;
    // Keeps the original affinity so it can be restored at the end; otherwise the test thread
    // would stay pinned.
    sched_getaffinity (0, sizeof allowed, &allowed);
    const int core = sched_getcpu();
    pinCallingThreadTo (core);
    ThreadTimes before, after;
    ASSERT_TRUE (readThreadTimes (currentThreadId(), before));
    std::atomic<bool> spin { true };
    std::thread rival ([&] {
        pinCallingThreadTo (core);
        while (spin.load())
        {
        }
    });
    // 10000000 ns is 10 ms more waiting for a CPU than before the rival started.
    EXPECT_TRUE (testsupport::eventually ([&] { return readThreadTimes (currentThreadId(), after) && after.waitingForCpuNanos > before.waitingForCpuNanos + 10000000; }));
    spin = false;
    rival.join();
    sched_setaffinity (0, sizeof allowed, &allowed);
}

TEST (LinuxThreadTimes, AThreadThatIsNoneOfThisProcessTellsNothing)
{
    ThreadTimes times;
    EXPECT_FALSE (readThreadTimes (0, times));
    EXPECT_FALSE (readThreadTimes (-1, times));
    EXPECT_FALSE (isThreadReadyOrRunning (0));
    // The first process's own thread is no thread of this one.
    EXPECT_FALSE (readThreadTimes (1, times));
}
} // namespace
