#pragma once

#include "platform/LoopbackCapture.h"
#include "platform/ResultCodes.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace platform
{
// The audio calls answer their result codes as the raw 32 bits.
inline constexpr uint32_t resultOk = (uint32_t) kS_OK;
inline constexpr uint32_t resultNotImplemented = (uint32_t) kE_NOTIMPL;
inline constexpr uint32_t resultTimeout = (uint32_t) kERROR_TIMEOUT;
inline constexpr uint32_t resultInvalidArgument = (uint32_t) kE_INVALIDARG;
inline constexpr uint32_t resultDeviceInvalidated = (uint32_t) kAUDCLNT_E_DEVICE_INVALIDATED;
inline constexpr uint32_t resultUnsupportedFormat = (uint32_t) kAUDCLNT_E_UNSUPPORTED_FORMAT;
inline constexpr uint32_t resultServiceNotRunning = (uint32_t) kAUDCLNT_E_SERVICE_NOT_RUNNING;

inline bool isFailure (uint32_t result)
{
    return ! succeeded ((int32_t) result);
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
