/*
 * Holds one of our own windows in the foreground while a launched app or browser tries to take it,
 * and lets go once the user acts. A FocusGuard arms only when built for our own window that is
 * already in front. Arming takes a fresh token from the context counter, publishes it as the
 * active token and locks foreground changes, so the newest guard owns the lock. Each poll reads
 * the front window, the mouse buttons and the last-input tick, then asks keepsGuarding whether to
 * continue, and pulls the foreground back only when the target is in front. FocusGuardThread runs
 * these polls on its own thread under a FocusGuardTiming, while the background browser opening
 * polls on a media-command worker.
 */
#include "plugin/players/FocusGuard.h"

#include "plugin/players/AppWindows.h"
#include "plugin/players/ShellLinks.h"
#include "plugin/players/TaskPools.h"

namespace players
{
namespace
{
using platform::nanosPerMs;
// At 320 polls of 25 ms each, the job lives at most 320 × 25 = 8000 ms. After the guard disarms,
// the loop only sleeps out the remaining polls, unless the selection changes first.
constexpr int backgroundOpenPolls = 320;
constexpr int backgroundOpenPollMs = 25;

// Lower-case program file names that windowBelongsToTarget accepts for the "browser" target.
const juce::StringArray browserExecutables { "chrome.exe", "msedge.exe", "firefox.exe", "brave.exe",
                                             "opera.exe",  "vivaldi.exe", "arc.exe" };

// Pauses every media session, opens the URL without activating it, then polls the guard until the
// polls run out or a newer selection replaces this one.
void openInBackgroundKeepingFocus (PlayersContext& context, const SelectionContext& selection,
                                   const juce::String& url, platform::WindowId foregroundWindow)
{
    pauseAllSessions (context, selection);
    // A newer request that arrives while sessions are being paused ends the job before anything is
    // opened.
    if (! context.isCurrentSelection (selection.generation))
        return;
    // The guard is built after pausing, so its input tick and button baseline are taken just
    // before the open. It arms only if the window captured on the caller's thread is still ours
    // and still in front.
    FocusGuard guard (context, foregroundWindow, "browser", false);
    if (context.desktop.shellOpen (url.toStdString(), platform::ShowCommand::noActivate) <= 32)
        return;
    for (int i = 0; i < backgroundOpenPolls; ++i)
    {
        if (! context.isCurrentSelection (selection.generation))
            break;
        if (guard.isArmed())
            guard.poll (context.isCurrentSelection (selection.generation));
        context.runtime.sleepMs (backgroundOpenPollMs);
    }
}
} // namespace

// Packs the three buttons into bits so poll can tell new presses from held ones. Left held, then
// left and right held, gives 3 & ~1 = 2, the right button.
int mouseButtonsDown (platform::Desktop& desktop)
{
    return (desktop.isKeyDown (platform::virtualKey::leftButton) ? 1 : 0)
         | (desktop.isKeyDown (platform::virtualKey::rightButton) ? 2 : 0)
         | (desktop.isKeyDown (platform::virtualKey::middleButton) ? 4 : 0);
}

FocusGuard::FocusGuard (PlayersContext& contextToUse, platform::WindowId window, juce::String targetKind, bool ignoreKeyboard)
    : context (contextToUse), target (std::move (targetKind)), ignoreKeyboardInput (ignoreKeyboard)
{
    auto& desktop = context.desktop;
    // A zero window, another process's window, or a window not in front leaves the token at 0.
    // Poll and disarm then do nothing.
    if (window == 0 || ! windowIsOurs (window) || desktop.foreground() != window)
        return;
    ourWindow = window;
    lastInputTick = desktop.lastInputTick().value_or (0);
    mouseButtons = mouseButtonsDown (desktop);
    // Each armed guard gets its own token. Publishing it as the active token makes an older
    // guard's keepsGuarding fail and its disarm skip the unlock.
    token = ++context.focusGuardCounter;
    context.activeFocusGuardToken.exchange (token);
    desktop.lockForegroundChanges (true);
}

FocusGuard::~FocusGuard()
{
    disarm();
}

bool FocusGuard::windowBelongsToTarget (const juce::String& targetKind, const juce::String& exeName)
{
    if (targetKind == "applemusic")
        return isAppleMusicExecutable (exeName);
    if (targetKind == "browser")
        return browserExecutables.contains (exeName);
    return exeName == targetKind;
}

bool FocusGuard::windowIsOurs (platform::WindowId window)
{
    return context.desktop.windowProcessId (window) == context.desktop.currentProcessId();
}

void FocusGuard::disarm()
{
    if (token != 0)
    {
        auto expected = token;
        // Only the guard that holds the lock releases it.
        if (context.activeFocusGuardToken.compare_exchange_strong (expected, 0))
            context.desktop.lockForegroundChanges (false);
    }
    // The token and window are cleared even when a newer guard holds the lock, so later polls and
    // a second disarm do nothing.
    token = 0;
    ourWindow = 0;
}

// Stops on Alt held, or on a Windows key when keyboard input is ignored. It also stops when a
// newer guard is active, when restore is false, when our window is gone, or when the user acted.
// User action means a newly pressed mouse button in button mode, and otherwise any change of the
// last-input tick since the baseline.
bool FocusGuard::keepsGuarding (platform::WindowId front, bool ours, bool targetInFront, int newButtons, bool restore)
{
    auto& desktop = context.desktop;
    if (desktop.isKeyDown (platform::virtualKey::alt))
        return false;
    if (ignoreKeyboardInput
        && (desktop.isKeyDown (platform::virtualKey::leftWindows) || desktop.isKeyDown (platform::virtualKey::rightWindows)))
        return false;
    if (context.activeFocusGuardToken.load() != token || ! restore || ! desktop.isWindow (ourWindow))
        return false;
    const bool userActed = ignoreKeyboardInput ? newButtons != 0 : desktop.lastInputTick().value_or (0) != lastInputTick;
    if (userActed)
        return false;
    // Guarding continues only while we, nobody, or the target is in front. Any third window in
    // front ends it.
    return ours || front == 0 || targetInFront;
}

void FocusGuard::giveForegroundBack (platform::WindowId front)
{
    auto& desktop = context.desktop;
    const auto frontThread = desktop.windowThreadId (front);
    const auto ownThread = desktop.currentThreadId();
    // Our thread's input is joined to the front window's thread just for the setForeground call,
    // then detached. When the front thread is unknown, is our own, or the attach fails,
    // setForeground is called alone.
    if (frontThread != 0 && frontThread != ownThread && desktop.attachThreadInput (ownThread, frontThread, true))
    {
        desktop.setForeground (ourWindow);
        desktop.attachThreadInput (ownThread, frontThread, false);
        return;
    }
    desktop.setForeground (ourWindow);
}

void FocusGuard::poll (bool restore)
{
    if (! isArmed())
        return;
    auto& desktop = context.desktop;
    const auto front = desktop.foreground();
    const bool ours = front != 0 && windowIsOurs (front);
    const bool targetInFront = front != 0 && ! ours && windowBelongsToTarget (target, exeNameOfWindow (desktop, front));

    const auto buttons = mouseButtonsDown (desktop);
    const auto newButtons = buttons & ~mouseButtons;
    mouseButtons = buttons;
    if (ours)
        lastInputTick = desktop.lastInputTick().value_or (0); // input made in our own window never counts

    if (! keepsGuarding (front, ours, targetInFront, newButtons, restore))
    {
        disarm();
        return;
    }
    // Only the target being in front triggers taking the foreground back. With us or nobody in
    // front, the poll just keeps watching.
    if (targetInFront)
        giveForegroundBack (front);
}

// The guard is built and armed or left unarmed on the constructing thread before the poller
// starts, so its baseline is already in place when the thread begins.
FocusGuardThread::FocusGuardThread (const Context& contextToUse, platform::WindowId ourWindow, juce::String target,
                                    std::function<bool()> keepGoing, FocusGuardTiming timing)
    : context (contextToUse), guard (*context, ourWindow, std::move (target), timing.ignoreKeyboardInput)
{
    poller = context->runtime.startThread ([this, keepGoing = std::move (keepGoing), timing] { pollUntilDone (keepGoing, timing); });
}

FocusGuardThread::~FocusGuardThread()
{
    // Any exception from stopping is swallowed so the destructor does not throw.
    try
    {
        stop();
    }
    catch (...)
    {
    }
}

void FocusGuardThread::stop()
{
    // Setting the flag first lets pollUntilDone start its settle timing. The join then waits until
    // minMs and the settle deadline have passed, capMs is reached, or keepGoing turns false.
    stopRequested = true;
    if (poller != nullptr)
    {
        poller->join();
        poller.reset();
    }
    guard.disarm();
}

void FocusGuardThread::pollUntilDone (std::function<bool()> keepGoing, FocusGuardTiming timing)
{
    auto& runtime = context->runtime;
    const auto start = runtime.monotonicNanos();
    std::optional<int64_t> stopDeadline;
    try
    {
        while (keepGoing())
        {
            const auto now = runtime.monotonicNanos();
            // The settle deadline is fixed at the first poll that sees the stop request, and is
            // measured from that moment.
            if (stopRequested && ! stopDeadline)
                stopDeadline = now + timing.settleMs * nanosPerMs;
            // capMs bounds the whole run whether or not stop was ever requested.
            if (now >= start + timing.capMs * nanosPerMs)
                break;
            // With Spotify timing (min 8000, settle 0), a stop at 3 s still runs until 8 s, while
            // a stop at 10 s ends at the next check. With Apple Music timing (min 0, settle 75), a
            // stop at 1000 ms ends at about 1075 ms.
            if (stopRequested && now >= start + timing.minMs * nanosPerMs && now >= *stopDeadline)
                break;
            guard.poll (true);
            runtime.sleepMs (timing.pollMs);
        }
    }
    catch (...)
    {
    }
    // Disarms on every exit, including an exception from keepGoing or the platform, so this
    // guard's lock is released when the loop ends.
    guard.disarm();
}

std::unique_ptr<FocusGuardThread> makeSpotifyFocusGuard (const Context& context, platform::WindowId ourWindow,
                                                         const SelectionContext& selection)
{
    // keepGoing stays true only while this selection's generation is current, so a newer selection
    // ends the guard at its next poll.
    return std::make_unique<FocusGuardThread> (
        context, ourWindow, "spotify.exe",
        [context = context.get(), generation = selection.generation] { return context->isCurrentSelection (generation); },
        spotifyGuardTiming);
}

void openYouTubeVideoInBackground (const Context& context, const juce::String& link)
{
    if (! isVideoPageLink (link))
        return;
    SelectionContext selection;
    // Bumping the generation marks older jobs as stale. The foreground window is read here, on the
    // calling thread, before the worker runs. The empty second task part means a rejected job does
    // nothing.
    selection.generation = context->bumpSelectionGeneration();
    const auto foregroundWindow = context->desktop.foreground();
    (void) mediaCommandPool (context, { [context, selection, link, foregroundWindow]
                                        { openInBackgroundKeepingFocus (*context, selection, link, foregroundWindow); },
                                        {} });
}
} // namespace players
