#pragma once

#include "platform/LoopbackCapture.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace platform
{
// Result codes of the system's audio calls: negative (top bit set) is a failure.
inline constexpr uint32_t resultOk = 0;
inline constexpr uint32_t resultNotImplemented = 0x80004001;
inline constexpr uint32_t resultTimeout = 0x800705B4;
inline constexpr uint32_t resultInvalidArgument = 0x80070057;
inline constexpr uint32_t resultDeviceInvalidated = 0x88890004;
inline constexpr uint32_t resultUnsupportedFormat = 0x88890008;
inline constexpr uint32_t resultServiceNotRunning = 0x88890010;

inline bool isFailure (uint32_t result)
{
    return (result & 0x80000000u) != 0;
}

// An activated loopback client of one process tree, not yet started.
class ProcessLoopbackClient
{
public:
    virtual ~ProcessLoopbackClient() = default;
    // Initialise it for stereo 32-bit float at `sampleRate` in shared mode with
    // a buffer of `bufferTicks` (100 ns), take its capture service and start
    // it. Null on failure, with the failing result in `failure`.
    virtual std::unique_ptr<LoopbackCapture> start (uint32_t sampleRate, int64_t bufferTicks, uint32_t& failure) = 0;
};

struct ActivationCompletion
{
    uint32_t result = resultOk;
    std::unique_ptr<ProcessLoopbackClient> client; // null when the activation failed
};

// An activation under way. The completion arrives on another thread; the
// object may be dropped before it arrives, and a late completion then
// touches nothing of the caller's.
class PendingActivation
{
public:
    virtual ~PendingActivation() = default;
    // The completion, taken once it has arrived; nothing while it is pending.
    virtual std::optional<ActivationCompletion> takeCompletion() = 0;
};

struct ActivationCall
{
    uint32_t callResult = resultOk;             // the call's own result
    std::unique_ptr<PendingActivation> pending; // null when the call failed
};

// Loopback capture of one process and every process it started.
class ProcessLoopback
{
public:
    virtual ~ProcessLoopback() = default;
    virtual ActivationCall activate (uint32_t processId) = 0;
};
} // namespace platform
