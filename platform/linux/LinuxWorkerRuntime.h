#pragma once

#include "platform/WorkerRuntime.h"

namespace platform
{
// Plain threads; there is no apartment to join here.
class LinuxWorkerRuntime : public WorkerRuntime
{
public:
    bool startDetachedThread (std::function<void()> body) override;
    std::unique_ptr<JoinableThread> startThread (std::function<void()> body) override;
    bool enterMultithreadedApartment() override { return true; }
    void leaveApartment() override {}
    int64_t monotonicNanos() override;
    void sleepMs (int milliseconds) override;
};
} // namespace platform
