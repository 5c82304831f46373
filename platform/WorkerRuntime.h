#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace platform
{
// The unit of WorkerRuntime::monotonicNanos per millisecond.
inline constexpr int64_t nanosPerMs = 1'000'000;

// A thread its starter waits for before it lets go of what the thread uses.
class JoinableThread
{
public:
    virtual ~JoinableThread() = default;
    // Waits until the thread's body has returned; once only.
    virtual void join() = 0;
};

// What a background worker of the music-app control needs from the system.
class WorkerRuntime
{
public:
    virtual ~WorkerRuntime() = default;
    // Starts a detached thread running the body; false when the system
    // refuses to make one (the body is then destroyed unrun).
    virtual bool startDetachedThread (std::function<void()> body) = 0;
    // Starts a thread to be joined; throws std::system_error when the system
    // refuses to make one.
    virtual std::unique_ptr<JoinableThread> startThread (std::function<void()> body) = 0;
    // Joins the calling thread to the multithreaded apartment; false on failure.
    virtual bool enterMultithreadedApartment() = 0;
    virtual void leaveApartment() = 0;
    virtual int64_t monotonicNanos() = 0;
    virtual void sleepMs (int milliseconds) = 0;
};
} // namespace platform
