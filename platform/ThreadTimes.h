#pragma once

#include <cstdint>

namespace platform
{
// Where a thread's time has gone since it started, as the system accounts it.
struct ThreadTimes
{
    int64_t onCpuNanos = 0;
    int64_t waitingForCpuNanos = 0; // ready to run, kept off the CPU by other work
};

// The calling thread's id, for the readers below on other threads.
int64_t currentThreadId() noexcept;

// The times of a thread of this process; false when the system does not tell.
// Neither reader allocates.
bool readThreadTimes (int64_t threadId, ThreadTimes& times) noexcept;

// True while the thread runs or is ready to (waiting for a CPU), false while it
// sleeps or blocks, or when the system does not tell.
bool isThreadReadyOrRunning (int64_t threadId) noexcept;
} // namespace platform
