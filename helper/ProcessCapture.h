#pragma once

#include "helper/HelperLog.h"
#include "platform/ProcessLoopback.h"

#include <cstdint>
#include <memory>

namespace helper
{
// The loopback capture of the reference app's process tree. Activation is
// asynchronous: its wait of up to 5 s spans loop iterations, so heartbeats
// and ring stamps go on meanwhile. A completion that comes after the wait
// gave up lands in the platform's own state, never in ours.
class ProcessCapture
{
public:
    enum class Progress
    {
        idle,     // no start under way
        pending,  // waiting for the activation
        started,
        failed
    };

    ProcessCapture (platform::ProcessLoopback& loopback, HelperLog& log);
    ~ProcessCapture();

    // False once an activation failed for good: process capture is then off
    // for the rest of the process's life.
    bool activationUsable() const { return usable; }
    bool capturing() const { return stream != nullptr; }
    bool starting() const { return pending != nullptr; }
    uint32_t processId() const { return capturePid; }
    uint32_t startingProcessId() const { return pendingPid; }
    uint32_t sampleRate() const { return captureRate; }
    platform::LoopbackCapture& capture() { return *stream; }

    // Starts activating a capture of the process tree at round(mixRate); the
    // outcome may be known at once.
    Progress begin (uint32_t processId, double mixRate, int64_t nowMs);
    // Moves a start under way along.
    Progress advance (int64_t nowMs);
    // Forgets a start under way.
    void abandonStart();
    void stop();

private:
    Progress finish (platform::ActivationCompletion completion);
    Progress openFailed (uint32_t result);

    platform::ProcessLoopback& loopback;
    HelperLog& log;
    bool usable = true;
    std::unique_ptr<platform::PendingActivation> pending;
    uint32_t pendingPid = 0;
    uint32_t pendingRate = 0;
    int64_t activationStartMs = 0;
    std::unique_ptr<platform::LoopbackCapture> stream;
    uint32_t capturePid = 0;
    uint32_t captureRate = 0;
};
} // namespace helper
