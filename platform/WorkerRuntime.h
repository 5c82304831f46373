#pragma once

#include <cstdint>
#include <functional>

namespace platform
{
// What a background worker of the music-app control needs from the system.
class WorkerRuntime
{
public:
    virtual ~WorkerRuntime() = default;
    // Starts a detached thread running the body; false when the system
    // refuses to make one (the body is then destroyed unrun).
    virtual bool startDetachedThread (std::function<void()> body) = 0;
    // Joins the calling thread to the multithreaded apartment; false on failure.
    virtual bool enterMultithreadedApartment() = 0;
    virtual void leaveApartment() = 0;
    virtual int64_t monotonicNanos() = 0;
    virtual void sleepMs (int milliseconds) = 0;
};
} // namespace platform
