/*
 * Reads the system's current media session into a NowPlayingInfo, and brings that session's app to
 * the front, each as a task on the media query pool. Session reads go through valueOf, which
 * throws SessionFailure. readNowPlaying and revealCurrentApp catch it and answer with the empty
 * record or false. The callback is shared between the task and its unrun answer, so the caller is
 * answered whether the worker runs the task or the pool does not.
 */
#include "plugin/players/NowPlaying.h"

#include "plugin/players/AppWindows.h"
#include "plugin/players/MediaSessionAccess.h"
#include "plugin/players/PlayerIdentity.h"
#include "plugin/players/TaskPools.h"

namespace players
{
namespace
{
// ticksToSeconds counts from 1601, so subtracting this moves lastUpdatedTicks onto the 1970 base
// of infoTimestampEpoch.
constexpr double secondsFrom1601To1970 = 11644473600.0;

juce::String fromUtf8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.c_str(), static_cast<int> (text.size()));
}

// A failed picture read leaves the rest of the record as read.
juce::String readArtworkDataUrl (platform::MediaSession& session)
{
    const auto picture = session.thumbnail();
    return picture.failed() ? juce::String() : artworkDataUrl (picture.value);
}

NowPlayingInfo readSession (platform::MediaSession& session, bool withArtwork)
{
    // Properties, timeline and playback status are required: a failure in any of them throws, and
    // readNowPlaying returns the empty record. A missing picture only leaves artworkDataUrl empty.
    const auto properties = valueOf (session.mediaProperties());
    NowPlayingInfo info;
    info.appUserModelId = sessionAppId (session);
    info.sourceAppId = canonicalMediaAppId (info.appUserModelId);
    info.title = fromUtf8 (properties.title);
    // For Apple Music, splitAppleMusicArtist may move an album out of the artist field. Other apps
    // pass through unchanged.
    std::tie (info.artist, info.album) =
        splitAppleMusicArtist (info.sourceAppId, fromUtf8 (properties.artist), fromUtf8 (properties.albumTitle));

    const auto timeline = valueOf (session.timeline());
    info.elapsedSeconds = ticksToSeconds (timeline.positionTicks);
    info.durationSeconds = ticksToSeconds (timeline.endTimeTicks);
    info.infoTimestampEpoch = ticksToSeconds (timeline.lastUpdatedTicks) - secondsFrom1601To1970;

    info.isPlaying = valueOf (session.playbackInfo()).status == platform::MediaPlaybackStatus::playing;
    if (withArtwork)
        info.artworkDataUrl = readArtworkDataUrl (session);
    // valid depends only on the title, so a session with a title but no artist still counts.
    info.valid = info.title.isNotEmpty();
    return info;
}
} // namespace

NowPlayingInfo readNowPlaying (PlayersContext& context, bool withArtwork)
{
    const auto session = currentMediaSession (context);
    if (session == nullptr)
        return {};
    try
    {
        return readSession (*session, withArtwork);
    }
    catch (const SessionFailure&)
    {
        return {};
    }
}

bool revealCurrentApp (PlayersContext& context)
{
    const auto session = currentMediaSession (context);
    if (session == nullptr)
        return false;
    try
    {
        const auto appUserModelId = sessionAppId (*session);
        // The raw session id is searched as a program name. If no window matches, an id containing
        // '!' goes to activatePackagedApp, and a result of zero or more counts as success.
        if (const auto window = findWindowByExeName (context.desktop, appUserModelId); window != 0)
        {
            // A minimised window is restored first. The result of setForeground is the answer.
            if (context.desktop.isMinimised (window))
                context.desktop.restore (window);
            return context.desktop.setForeground (window);
        }
        if (appUserModelId.containsChar ('!'))
            return context.desktop.activatePackagedApp (appUserModelId.toStdString()) >= 0;
        return false;
    }
    catch (const SessionFailure&)
    {
        return false;
    }
}

void fetchNowPlayingInfo (const Context& context, NowPlayingCallback callback, bool withArtwork)
{
    // Both the task and its unrun answer need the callback; only one of them runs.
    auto shared = std::make_shared<NowPlayingCallback> (std::move (callback));
    PoolTask task { [context, shared, withArtwork] { (*shared) (readNowPlaying (*context, withArtwork)); },
                    [shared] { (*shared) (NowPlayingInfo {}); } };
    // A refused task is answered on the caller's thread with the empty record.
    if (! mediaQueryPool (context, std::move (task)))
        (*shared) (NowPlayingInfo {});
}

void revealNowPlayingApp (const Context& context, RevealCallback callback)
{
    auto shared = std::make_shared<RevealCallback> (std::move (callback));
    PoolTask task { [context, shared] { (*shared) (revealCurrentApp (*context)); },
                    [shared] { (*shared) (false); } };
    if (! mediaQueryPool (context, std::move (task)))
        (*shared) (false);
}
} // namespace players
