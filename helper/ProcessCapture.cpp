/*
 * Opens a loopback capture of one process tree without blocking the loop. begin asks the platform
 * for an activation and keeps the pending handle, and advance is then polled each iteration until
 * a completion arrives or 5 s pass. finish starts the stream at the rate fixed in begin. Only then
 * do capturePid and captureRate take the pending values. usable falls to false only on a failed
 * call or completion result, not on a timeout, a missing client or a stream that would not start.
 */
#include "helper/ProcessCapture.h"

#include "shared/ElapsedTime.h"

namespace helper
{
namespace
{
constexpr int64_t activationWaitMs = 5000;
constexpr int64_t bufferTicks = 2'000'000; // 200 ms
} // namespace

ProcessCapture::ProcessCapture (platform::ProcessLoopback& loopbackToUse, HelperLog& logToUse)
    : loopback (loopbackToUse), log (logToUse)
{
}

ProcessCapture::~ProcessCapture() = default;

ProcessCapture::Progress ProcessCapture::begin (uint32_t processId, double mixRate, int64_t nowMs)
{
    // A second begin drops any start under way first, so only one activation is ever awaited.
    abandonStart();
    auto call = loopback.activate (processId);
    if (platform::isFailure (call.callResult) || call.pending == nullptr)
    {
        usable = false;
        return openFailed (call.callResult);
    }
    pending = std::move (call.pending);
    pendingPid = processId;
    // Rounds to the nearest whole rate: 47999.6 gives 48000, and 44100.0 stays 44100.
    pendingRate = static_cast<uint32_t> (mixRate + 0.5);
    activationStartMs = nowMs;
    return advance (nowMs);
}

ProcessCapture::Progress ProcessCapture::advance (int64_t nowMs)
{
    if (pending == nullptr)
        return Progress::idle;
    if (auto completion = pending->takeCompletion())
    {
        pending.reset();
        return finish (std::move (*completion));
    }
    if (shared::elapsedMs (nowMs, activationStartMs) < activationWaitMs)
        return Progress::pending;
    // The completion may still come; it then finds nobody waiting.
    pending.reset();
    // A timeout fails this start but leaves usable as it was, so a later begin may try again.
    return openFailed (platform::resultTimeout);
}

ProcessCapture::Progress ProcessCapture::finish (platform::ActivationCompletion completion)
{
    if (platform::isFailure (completion.result) || completion.client == nullptr)
    {
        // A success without a client fails only this attempt. Only an error result turns process
        // capture off.
        if (platform::isFailure (completion.result))
            usable = false;
        return openFailed (completion.result);
    }
    uint32_t failure = platform::resultOk;
    stream = completion.client->start (pendingRate, bufferTicks, failure);
    if (stream == nullptr)
    {
        log.line ("[pass-through] process loopback would not start (0x%08lx)", static_cast<unsigned long> (failure));
        // A stream that would not start counts as a failed start, and usable stays true.
        return Progress::failed;
    }
    capturePid = pendingPid;
    captureRate = pendingRate;
    return Progress::started;
}

ProcessCapture::Progress ProcessCapture::openFailed (uint32_t result)
{
    log.line ("[pass-through] process loopback could not be opened (0x%08lx)", static_cast<unsigned long> (result));
    return Progress::failed;
}

void ProcessCapture::abandonStart()
{
    pending.reset();
}

void ProcessCapture::stop()
{
    if (stream != nullptr)
        stream->stop();
    stream.reset();
    // captureRate is kept after a stop, so holdEnd still works with the last rate.
    capturePid = 0;
}
} // namespace helper
