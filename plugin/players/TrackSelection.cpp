/*
 * Opens a requested track in a music app and polls until its media session plays it, answering
 * once through the callback. The public entry points check their input; select then stamps a new
 * selection generation and hands a shared job to the media-command pool. Anything that bumps the
 * generation makes the loops here stop and answer "changed". The worker pauses the sessions, opens
 * the link, and then repeatedly reads the app's session, asking it to play once it shows the
 * track. For Spotify it also reopens the link and later falls back to clicking a play button
 * through UI automation.
 */
#include "plugin/players/TrackSelection.h"

#include "plugin/players/AppWindows.h"
#include "plugin/players/FocusGuard.h"
#include "plugin/players/PlayButtonSearch.h"
#include "plugin/players/PlayerIdentity.h"
#include "plugin/players/ShellLinks.h"
#include "plugin/players/TaskPools.h"

namespace players
{
namespace
{
using platform::nanosPerMs;
// Timings for the poll loop: the whole wait; when Spotify's link is reopened and when its UI
// search starts, both measured from the loop's start; the sleep between passes for each app; and
// the automation timeout, all in ms.
constexpr int64_t selectionDeadlineMs = 12000;
constexpr int64_t spotifyReopenAfterMs = 1500;
constexpr int64_t spotifySearchAfterMs = 3000;
constexpr int spotifyPassMs = 100;
constexpr int otherPassMs = 300;
constexpr int automationTimeoutMs = 1000;

struct SelectionJob
{
    SelectionContext selection;
    juce::String uri;
    SelectionResultCallback onResult;
    platform::WindowId foregroundWindow = 0;

    // Only Spotify gets the focus guard, the non-activating open, the reopen and the delayed
    // automation search.
    bool isSpotify() const { return selection.service == "spotify"; }
};

enum class SessionState
{
    absent,
    showsTrack,
    playsTrack
};

// Matches by substring of the lowercased app id, so `service` must be lower case. The first match
// in session order wins, and a session whose id cannot be read is skipped.
platform::MediaSessionRef findMediaSessionByAppId (PlayersContext& context, const juce::String& service)
{
    for (const auto& session : allMediaSessions (context))
    {
        const auto id = session->sourceAppUserModelId();
        if (id.failed())
            continue;
        if (juce::String::fromUTF8 (id.value.c_str()).toLowerCase().contains (service))
            return session;
    }
    return nullptr;
}

// Titles are compared after normaliseName. An empty wanted title never matches, while an empty
// wanted artist matches any artist. For Apple Music the session's artist field is split first, so
// its album part does not spoil the comparison.
bool sessionShowsRequestedTrack (platform::MediaSession& session, const SelectionContext& selection)
{
    const auto properties = valueOf (session.mediaProperties());
    const auto appId = sessionAppId (session);
    const auto artist = splitAppleMusicArtist (appId, juce::String::fromUTF8 (properties.artist.c_str()),
                                               juce::String::fromUTF8 (properties.albumTitle.c_str()))
                            .first;
    const auto title = normaliseName (selection.title);
    const auto wantedArtist = normaliseName (selection.artist);
    return title.isNotEmpty() && title == normaliseName (juce::String::fromUTF8 (properties.title.c_str()))
        && (wantedArtist.isEmpty() || wantedArtist == normaliseName (artist));
}

// A SessionFailure from any read counts as absent, so a session that fails once is simply read
// again on the next pass.
SessionState serviceSessionState (PlayersContext& context, const SelectionContext& selection)
{
    try
    {
        const auto session = findMediaSessionByAppId (context, selection.service);
        if (session == nullptr || ! context.isCurrentSelection (selection.generation)
            || ! sessionShowsRequestedTrack (*session, selection))
            return SessionState::absent;
        return valueOf (session->playbackInfo()).status == platform::MediaPlaybackStatus::playing ? SessionState::playsTrack
                                                                                                  : SessionState::showsTrack;
    }
    catch (const SessionFailure&)
    {
        return SessionState::absent;
    }
}

// Repeats the checks of serviceSessionState because time passes between the two calls. Nothing
// thrown here is caught before playInMusicApp, which answers failed.
bool requestPlay (PlayersContext& context, const SelectionContext& selection)
{
    const auto session = findMediaSessionByAppId (context, selection.service);
    if (session == nullptr || ! context.isCurrentSelection (selection.generation) || ! sessionShowsRequestedTrack (*session, selection))
        return false;
    return valueOf (session->tryPlay());
}

bool clickPlayInServiceWindows (PlayersContext& context, platform::Automation& automation, const SelectionContext& selection)
{
    for (const auto window : collectServiceWindows (context.desktop, selection.service))
        if (clickPlayForTrack (context, automation, automation.elementFromWindow (window), selection))
            return true;
    return false;
}

// Tries the current automation kind and falls back to the classic one. If both give null, the loop
// never clicks.
std::shared_ptr<platform::Automation> makeSearchAutomation (PlayersContext& context)
{
    auto automation = context.uiAutomation.create (platform::AutomationKind::current);
    if (automation == nullptr)
        automation = context.uiAutomation.create (platform::AutomationKind::classic);
    if (automation != nullptr)
        automation->setTimeouts (automationTimeoutMs, automationTimeoutMs);
    return automation;
}

// Polls the app for up to 12 s; the text to answer.
juce::String waitForTrackToPlay (PlayersContext& context, const SelectionJob& job)
{
    const auto& selection = job.selection;
    const auto automation = makeSearchAutomation (context);
    const auto start = context.runtime.monotonicNanos();
    bool playRequested = false;
    bool reopened = false;
    // Each pass ends at once if the track plays. Otherwise it asks the session to play once it
    // shows the track; for Spotify it reopens the link once, after 1500 ms, if play was never
    // requested; and then, if play is still unrequested, it clicks through automation, straight
    // away for other apps and from 3000 ms for Spotify. For example, Spotify showing nothing at
    // 1600 ms gets the reopen but no search yet.
    while (context.isCurrentSelection (selection.generation)
           && context.runtime.monotonicNanos() < start + selectionDeadlineMs * nanosPerMs)
    {
        // Elapsed time is taken before the session query, so the thresholds below are judged
        // against the start of the pass.
        const auto elapsedMs = (context.runtime.monotonicNanos() - start) / nanosPerMs;
        const auto state = serviceSessionState (context, selection);
        if (state == SessionState::playsTrack)
            return {};
        if (state == SessionState::showsTrack && ! playRequested)
            playRequested = requestPlay (context, selection);
        if (job.isSpotify() && ! playRequested && ! reopened && elapsedMs >= spotifyReopenAfterMs
            && context.isCurrentSelection (selection.generation))
        {
            (void) context.desktop.shellOpen ((job.uri + "#0:0.01").toStdString(), platform::ShowCommand::noActivate);
            reopened = true;
        }
        if (! playRequested && automation != nullptr && (! job.isSpotify() || elapsedMs >= spotifySearchAfterMs))
            playRequested = clickPlayInServiceWindows (context, *automation, selection);
        context.runtime.sleepMs (job.isSpotify() ? spotifyPassMs : otherPassMs);
    }
    // A selection superseded during the last pass answers changed rather than a timeout.
    if (! context.isCurrentSelection (selection.generation))
        return selectionText::changed;
    return job.isSpotify() ? selectionText::spotifyTimeout : selectionText::appTimeout;
}

juce::String openAndPlay (const Context& context, const SelectionJob& job, std::unique_ptr<FocusGuardThread>& guard)
{
    // The sessions are paused first; the generation check after it catches a selection that
    // arrived while they were being paused.
    pauseAllSessions (*context, job.selection);
    if (! context->isCurrentSelection (job.selection.generation))
        return selectionText::changed;
    // The guard is made before the link opens and is handed back through `guard`, so
    // playInMusicApp stops it on every exit, thrown or not.
    if (job.isSpotify())
        guard = makeSpotifyFocusGuard (context, job.foregroundWindow, job.selection);
    // Spotify gets ":play" appended and opens without activating; other apps open normally. A
    // shell return of 32 or less counts as a failure to open.
    const auto link = job.isSpotify() ? job.uri + ":play" : job.uri;
    const auto show = job.isSpotify() ? platform::ShowCommand::noActivate : platform::ShowCommand::normal;
    if (context->desktop.shellOpen (link.toStdString(), show) <= 32)
        return selectionText::cannotOpen;
    return waitForTrackToPlay (*context, job);
}

void stopGuard (std::unique_ptr<FocusGuardThread>& guard)
{
    try
    {
        if (guard != nullptr)
            guard->stop();
    }
    catch (...)
    {
    }
    guard.reset();
}

// After an exception the guard is stopped before failed is answered; on the normal path the answer
// goes out first and the guard stops afterwards.
void playInMusicApp (const Context& context, const SelectionJob& job)
{
    std::unique_ptr<FocusGuardThread> guard;
    juce::String result;
    try
    {
        result = openAndPlay (context, job, guard);
    }
    catch (...)
    {
        stopGuard (guard);
        job.onResult (selectionText::failed);
        return;
    }
    job.onResult (result);
    stopGuard (guard);
}
} // namespace

void select (const Context& context, const juce::String& uri, const juce::String& title, const juce::String& artist,
             const juce::String& service, SelectionResultCallback onResult)
{
    auto job = std::make_shared<SelectionJob>();
    // Bumping the generation here makes any earlier selection's loop see itself as superseded at
    // its next check.
    job->selection = { context->bumpSelectionGeneration(), title, artist, service };
    job->uri = uri;
    job->onResult = std::move (onResult);
    // The foreground window is read on the caller's thread, before the worker opens anything.
    job->foregroundWindow = context->desktop.foreground();

    // A worker that starts but cannot join the apartment answers busy through answerUnrun. A full
    // pool, or a thread that fails to start, answers busy here on the caller's thread.
    PoolTask task { [context, job] { playInMusicApp (context, *job); }, [job] { job->onResult (selectionText::busy); } };
    if (! mediaCommandPool (context, std::move (task)))
        job->onResult (selectionText::busy);
}

void selectSpotifyTrack (const Context& context, const juce::String& uri, const juce::String& title,
                         const juce::String& artist, SelectionResultCallback onResult)
{
    // Spotify needs a title and an artist that are not blank after trimming. Apple Music and Tidal
    // need only a non-empty, untrimmed title, and their empty artist matches any session artist.
    if (! isSpotifyTrackUri (uri) || trimWhitespace (title).isEmpty() || trimWhitespace (artist).isEmpty())
    {
        onResult (selectionText::spotifyInvalid);
        return;
    }
    select (context, uri, title, artist, "spotify", std::move (onResult));
}

void selectAppleMusicTrack (const Context& context, const juce::String& webLink, const juce::String& title,
                            const juce::String& artist, SelectionResultCallback onResult)
{
    const auto appLink = appleMusicAppLink (webLink);
    if (! appLink || title.isEmpty())
    {
        onResult (selectionText::appleMusicInvalid);
        return;
    }
    select (context, *appLink, title, artist, "applemusic", std::move (onResult));
}

void selectTidalTrack (const Context& context, const juce::String& trackId, const juce::String& title,
                       const juce::String& artist, SelectionResultCallback onResult)
{
    const auto link = tidalTrackLink (trackId);
    if (! link || title.isEmpty())
    {
        onResult (selectionText::tidalInvalid);
        return;
    }
    select (context, *link, title, artist, "tidal", std::move (onResult));
}
} // namespace players
