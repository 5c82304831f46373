#pragma once

#include "plugin/players/MediaSessionAccess.h"
#include "plugin/players/PlayersContext.h"

#include <functional>
#include <memory>
#include <thread>

namespace players
{
struct FocusGuardTiming
{
    int minMs;
    int capMs;
    int settleMs;
    int pollMs;
    bool ignoreKeyboardInput;
};

constexpr FocusGuardTiming spotifyGuardTiming { 8000, 16000, 0, 25, false };
constexpr FocusGuardTiming appleMusicGuardTiming { 0, 5000, 75, 5, true };

// Bit 0 left, bit 1 right, bit 2 middle mouse button held.
int mouseButtonsDown (platform::Desktop& desktop);

// Keeps our window in front while an opened app would take the foreground,
// and gives up as soon as the user acts: input, Alt held, a third window.
class FocusGuard
{
public:
    // Arms only if the window is ours and in front.
    FocusGuard (PlayersContext& context, platform::WindowId ourWindow, juce::String target, bool ignoreKeyboardInput);
    ~FocusGuard();
    FocusGuard (const FocusGuard&) = delete;
    FocusGuard& operator= (const FocusGuard&) = delete;

    void poll (bool restore);
    void disarm();
    bool isArmed() const { return token != 0; }

    // "applemusic", "browser", or a program file name, against a lower-cased file name.
    static bool windowBelongsToTarget (const juce::String& target, const juce::String& exeName);

private:
    bool windowIsOurs (platform::WindowId window);
    bool keepsGuarding (platform::WindowId front, bool ours, bool targetInFront, int newButtons, bool restore);
    void giveForegroundBack (platform::WindowId front);

    PlayersContext& context;
    platform::WindowId ourWindow = 0;
    int32_t token = 0;
    uint32_t lastInputTick = 0;
    juce::String target;
    bool ignoreKeyboardInput;
    int mouseButtons = 0;
};

// A guard polled on a thread of its own until its owner stops it and the
// timing lets it end. Stopping waits for the thread.
class FocusGuardThread
{
public:
    FocusGuardThread (const Context& context, platform::WindowId ourWindow, juce::String target,
                      std::function<bool()> keepGoing, FocusGuardTiming timing);
    ~FocusGuardThread();
    FocusGuardThread (const FocusGuardThread&) = delete;
    FocusGuardThread& operator= (const FocusGuardThread&) = delete;

    // Never from the polling thread itself.
    void stop();

private:
    void pollUntilDone (std::function<bool()> keepGoing, FocusGuardTiming timing);

    Context context;
    FocusGuard guard;
    std::atomic<bool> stopRequested { false };
    std::unique_ptr<platform::JoinableThread> poller;
};

std::unique_ptr<FocusGuardThread> makeSpotifyFocusGuard (const Context& context, platform::WindowId ourWindow,
                                                         const SelectionContext& selection);

// Opens a video-service watch or results page in the browser without
// activating it, keeping our window in front. Other links: nothing.
void openYouTubeVideoInBackground (const Context& context, const juce::String& link);
} // namespace players
