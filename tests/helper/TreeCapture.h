#pragma once

// Starting the capture of a process tree as the helper does: activate, poll
// the activation until it completes, then start the client at the player's rate.
#include "platform/ProcessLoopback.h"
#include "tests/helper/TonePlayerCommand.h"
#include "tests/support/Eventually.h"

#include <chrono>
#include <memory>
#include <optional>

namespace helper::testing
{
// Polls the activation as the helper does, for up to `wait`.
inline std::optional<platform::ActivationCompletion> waitForCompletion (platform::PendingActivation& pending,
                                                                        std::chrono::milliseconds wait)
{
    std::optional<platform::ActivationCompletion> completion;
    testsupport::eventually ([&] { return (completion = pending.takeCompletion()).has_value(); }, wait);
    return completion;
}

// The started capture of `root` and its descendants; null when a step failed.
inline std::unique_ptr<platform::LoopbackCapture> startTreeCapture (platform::ProcessLoopback& loopback, uint32_t root)
{
    auto call = loopback.activate (root);
    if (platform::isFailure (call.callResult) || call.pending == nullptr)
        return nullptr;
    auto completion = waitForCompletion (*call.pending, std::chrono::seconds (5));
    if (! completion || completion->client == nullptr)
        return nullptr;
    uint32_t failure = platform::resultOk;
    return completion->client->start (static_cast<uint32_t> (playerRate), 2'000'000, failure);
}
} // namespace helper::testing
