#pragma once

#include "platform/Platform.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace players
{
// One seek of Apple Music waiting for the seek worker.
struct AppleMusicSeekRequest
{
    double positionSeconds = 0.0;
    juce::String trackKey;
    int32_t selectionGen = 0;
    int32_t seekGen = 0;
    platform::WindowId foregroundWindow = 0;
};

// The state the music-app control shares between its callers and its
// detached workers. Every worker holds it (and with it the platform) until it
// ends, so nothing it touches goes away under it.
struct PlayersContext
{
    explicit PlayersContext (std::shared_ptr<platform::Platform> platformToUse)
        : platformHolder (std::move (platformToUse)),
          sessions (platformHolder->mediaSessions()),
          desktop (platformHolder->desktop()),
          uiAutomation (platformHolder->uiAutomation()),
          runtime (platformHolder->workerRuntime())
    {
    }

    bool isCurrentSelection (int32_t generation) const { return selectionGeneration.load() == generation; }
    int32_t bumpSelectionGeneration() { return ++selectionGeneration; }

    const std::shared_ptr<platform::Platform> platformHolder;
    platform::MediaSessions& sessions;
    platform::Desktop& desktop;
    platform::UiAutomation& uiAutomation;
    platform::WorkerRuntime& runtime;

    std::atomic<int32_t> mediaCommandInFlight { 0 };
    std::atomic<int32_t> mediaQueryInFlight { 0 };
    std::atomic<int32_t> selectionGeneration { 0 };

    std::atomic<int32_t> focusGuardCounter { 0 };
    std::atomic<int32_t> activeFocusGuardToken { 0 };

    std::atomic<int32_t> seekGeneration { 0 };
    std::mutex appleMusicSeekMutex; // guards the two below
    std::optional<AppleMusicSeekRequest> pendingAppleMusicSeek;
    bool seekWorkerRunning = false;
};

using Context = std::shared_ptr<PlayersContext>;
} // namespace players
