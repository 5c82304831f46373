/*
 * Seeks the applemusic app to a requested position on a single worker thread. queueAppleMusicSeek
 * keeps only the newest request under appleMusicSeekMutex and starts the worker when none is
 * running. The worker takes requests until none is pending, then clears seekWorkerRunning under
 * the same lock. For each request it first asks the media session to change position and checks,
 * after a short wait, that the position landed; if not, it sets the app's own slider through UI
 * automation. At every stage, isCurrentRequest drops the work once a newer seek or selection
 * generation exists.
 */
#include "plugin/players/AppleMusicSeek.h"

#include "plugin/players/AppWindows.h"
#include "plugin/players/FocusGuard.h"
#include "plugin/players/MediaSessionAccess.h"
#include "plugin/players/PlayerIdentity.h"

#include <cmath>

namespace players
{
namespace
{
constexpr int verifyDelayMs = 150;
// Seconds a verified position may differ from the target before the slider is used instead.
constexpr double positionTolerance = 0.6;
// Used for both automation timeouts, in milliseconds.
constexpr int scrubberTimeoutMs = 500;

// A stale request never matches. Otherwise the key is rebuilt from the session's title and the
// artist part that splitAppleMusicArtist returns, and it must equal the key queued with the
// request.
bool appleMusicTrackMatches (PlayersContext& context, platform::MediaSession& session, const AppleMusicSeekRequest& request)
{
    if (! isCurrentRequest (context, request))
        return false;
    const auto properties = valueOf (session.mediaProperties());
    const auto artist = splitAppleMusicArtist ("com.apple.music", juce::String::fromUTF8 (properties.artist.c_str()),
                                               juce::String::fromUTF8 (properties.albumTitle.c_str()))
                            .first;
    return makeTrackKey (juce::String::fromUTF8 (properties.title.c_str()), artist) == request.trackKey;
}

// The first session, in allMediaSessions order, whose canonical id is the app id used throughout
// this file; null when there is none.
platform::MediaSessionRef firstAppleMusicSession (PlayersContext& context)
{
    for (const auto& session : allMediaSessions (context))
        if (canonicalMediaAppId (sessionAppId (*session)) == "com.apple.music")
            return session;
    return nullptr;
}

// False when the session disallows position changes, the target has no tick value, the request has
// gone stale or the session throws SessionFailure; otherwise the session's own answer.
bool sessionSeekAccepted (PlayersContext& context, platform::MediaSession& session,
                          const AppleMusicSeekRequest& request, double target)
{
    try
    {
        const auto info = valueOf (session.playbackInfo());
        const auto ticks = secondsToTicks (target);
        if (! info.positionEnabled || ! ticks || ! isCurrentRequest (context, request))
            return false;
        return valueOf (session.tryChangePlaybackPosition (*ticks));
    }
    catch (const SessionFailure&)
    {
        return false;
    }
}

void seekAndVerify (PlayersContext& context, platform::MediaSession& session, const AppleMusicSeekRequest& request,
                    double duration, double target)
{
    // A rejected seek falls back to the slider, while an accepted one is checked after
    // verifyDelayMs. The request and the track are checked again after the sleep because either
    // may change while it waits.
    const bool accepted = sessionSeekAccepted (context, session, request, target);
    if (! isCurrentRequest (context, request))
        return;
    if (! accepted)
    {
        scrubAppleMusicSlider (context, session, request, duration);
        return;
    }
    context.runtime.sleepMs (verifyDelayMs);
    if (! appleMusicTrackMatches (context, session, request))
        return;
    const auto position = ticksToSeconds (valueOf (session.timeline()).positionTicks);
    // E.g. a target of 60 with a reported 60.5 passes, while a reported 61 goes to the slider.
    if (std::abs (position - target) > positionTolerance)
        scrubAppleMusicSlider (context, session, request, duration);
}

void perform (const Context& context, const AppleMusicSeekRequest& request)
{
    if (! isCurrentRequest (*context, request))
        return;
    const auto session = firstAppleMusicSession (*context);
    if (session == nullptr || ! appleMusicTrackMatches (*context, *session, request))
        return;
    // The session's end time is taken as the track length. A non-finite or non-positive length
    // ends the request, and the target is capped at the length.
    const auto duration = ticksToSeconds (valueOf (session->timeline()).endTimeTicks);
    if (! std::isfinite (duration) || duration <= 0.0)
        return;
    const auto target = std::min (duration, request.positionSeconds);

    // The guard's stop test compares this request's selection generation. It captures the raw
    // context pointer, which stays valid because `context` holds the object until the guard ends
    // with this scope.
    FocusGuardThread guard (context, request.foregroundWindow, "applemusic",
                            [context = context.get(), generation = request.selectionGen]
                            { return context->isCurrentSelection (generation); },
                            appleMusicGuardTiming);
    seekAndVerify (*context, *session, request, duration, target); // the guard stops on the way out, also after an error
}

std::optional<AppleMusicSeekRequest> takePendingSeek (PlayersContext& context)
{
    // Taking the request and clearing seekWorkerRunning under one lock means a request queued
    // afterwards sees the worker as stopped and starts a new one, so no request is left waiting.
    const std::scoped_lock lock (context.appleMusicSeekMutex);
    auto request = std::exchange (context.pendingAppleMusicSeek, std::nullopt);
    if (! request)
        context.seekWorkerRunning = false;
    return request;
}

void seekWorker (const Context& context)
{
    // Without the apartment, no session or automation call is made. The pending request is dropped
    // and the flag cleared, so the next queue starts a fresh worker.
    if (! context->runtime.enterMultithreadedApartment())
    {
        const std::scoped_lock lock (context->appleMusicSeekMutex);
        context->pendingAppleMusicSeek.reset();
        context->seekWorkerRunning = false;
        return;
    }
    while (const auto request = takePendingSeek (*context))
    {
        try
        {
            // Any exception from one request is swallowed, so the loop goes on to the next request
            // and still reaches leaveApartment.
            perform (context, *request);
        }
        catch (...)
        {
        }
    }
    context->runtime.leaveApartment();
}

// The slider's value for the target: seconds when its range is about the
// track's length, else a fraction or a percentage; empty when it is neither.
std::optional<double> sliderValue (double position, double duration, double minimum, double maximum)
{
    // E.g. for duration 240, a maximum of 239 is within tolerance max(2.4, 2) and takes seconds,
    // so a target of 90 gives 90. A maximum of 1 gives 0.375, and a maximum of 100 gives 37.5. A
    // non-zero minimum, or any non-finite input, gives nothing.
    if (! std::isfinite (position) || ! std::isfinite (duration) || ! std::isfinite (minimum) || ! std::isfinite (maximum))
        return std::nullopt;
    if (position < 0.0 || duration <= 0.0 || minimum != 0.0 || maximum <= minimum)
        return std::nullopt;
    const auto target = std::min (duration, position);
    const auto tolerance = std::max (0.01 * duration, 2.0);
    if (std::abs (maximum - duration) <= tolerance)
        return std::min (maximum, target);
    if (maximum == 1.0 || maximum == 100.0)
        return target / duration * maximum;
    return std::nullopt;
}

struct Scrubber
{
    std::shared_ptr<platform::RangeValuePattern> pattern;
    double minimum;
    double maximum;
};

std::optional<Scrubber> findScrubber (platform::Automation& automation, platform::WindowId window)
{
    auto element = automation.elementFromWindow (window);
    // Each id must appear exactly once below the previous element; a missing or repeated id ends
    // the search.
    for (const auto* id : { "TransportBar", "LCD", "LCDScrubber" })
    {
        if (element == nullptr)
            return std::nullopt;
        element = findUniqueDescendantById (automation, element, id);
    }
    if (element == nullptr)
        return std::nullopt;
    auto pattern = element->rangeValuePattern();
    // isEnabled and isReadOnly answer optionals. Only a definite true and a definite false are
    // accepted, so an unknown state counts as unusable.
    if (pattern == nullptr || element->isEnabled() != std::optional (true) || pattern->isReadOnly() != std::optional (false))
        return std::nullopt;
    const auto minimum = pattern->minimum();
    const auto maximum = pattern->maximum();
    if (! minimum || ! maximum)
        return std::nullopt;
    return Scrubber { std::move (pattern), *minimum, *maximum };
}
} // namespace

bool isCurrentRequest (PlayersContext& context, const AppleMusicSeekRequest& request)
{
    return context.isCurrentSelection (request.selectionGen) && context.seekGeneration.load() == request.seekGen;
}

void queueAppleMusicSeek (const Context& context, double positionSeconds, const juce::String& trackKey)
{
    if (! std::isfinite (positionSeconds) || positionSeconds < 0.0 || trackKey.isEmpty())
        return;
    const std::scoped_lock lock (context->appleMusicSeekMutex);
    // seekGeneration is incremented here, so a request already held or running becomes stale
    // through isCurrentRequest. The foreground window is read now, at queue time.
    context->pendingAppleMusicSeek = AppleMusicSeekRequest { positionSeconds, trackKey, context->selectionGeneration.load(),
                                                             ++context->seekGeneration, context->desktop.foreground() };
    // A running worker picks up the new request at its next takePendingSeek.
    if (context->seekWorkerRunning)
        return;
    context->seekWorkerRunning = true;
    // When the thread cannot start, the flag and the request are rolled back so the next call
    // tries again.
    if (! context->runtime.startDetachedThread ([context] { seekWorker (context); }))
    {
        context->seekWorkerRunning = false;
        context->pendingAppleMusicSeek.reset();
    }
}

platform::ElementRef findUniqueDescendantById (platform::Automation& automation, const platform::ElementRef& from,
                                               const std::string& automationId)
{
    const auto found = automation.findAll (from, platform::TreeScope::descendants, { automationId });
    // Zero matches, several matches and a failed search all give null.
    return found && found->size() == 1 ? found->front() : nullptr;
}

bool scrubAppleMusicSlider (PlayersContext& context, platform::MediaSession& session,
                            const AppleMusicSeekRequest& request, double durationSeconds)
{
    const auto automation = context.uiAutomation.create (platform::AutomationKind::current);
    if (automation == nullptr)
        return false;
    automation->setTimeouts (scrubberTimeoutMs, scrubberTimeoutMs);

    // The first window holding a usable scrubber decides the outcome; windows without one are
    // skipped.
    for (const auto window : collectAppleMusicWindows (context.desktop))
    {
        if (! isCurrentRequest (context, request))
            return false;
        const auto scrubber = findScrubber (*automation, window);
        if (! scrubber)
            continue;
        // This window decides.
        const auto value = sliderValue (request.positionSeconds, durationSeconds, scrubber->minimum, scrubber->maximum);
        if (! value || ! appleMusicTrackMatches (context, session, request) || ! isCurrentRequest (context, request))
            return false;
        // The track and the request are checked again just before the value is set, because
        // finding the slider takes time.
        return scrubber->pattern->setValue (*value);
    }
    return false;
}
} // namespace players
