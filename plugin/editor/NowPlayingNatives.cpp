#include "plugin/editor/NowPlayingNatives.h"

#include "plugin/players/ExternalPlayers.h"
#include "plugin/players/PlayerIdentity.h"
#include "plugin/processor/DuoflectProcessor.h"

namespace natives
{
juce::var nowPlayingToJson (const NowPlayingInfo& info)
{
    return makeObject ({ { "valid", info.valid },
                         { "sourceAppId", info.sourceAppId },
                         { "title", info.title },
                         { "artist", info.artist },
                         { "album", info.album },
                         { "elapsedSeconds", info.elapsedSeconds },
                         { "durationSeconds", info.durationSeconds },
                         { "isPlaying", info.isPlaying },
                         { "infoTimestampEpoch", info.infoTimestampEpoch },
                         { "artworkDataUrl", info.artworkDataUrl } });
}

void getNowPlayingInfo (ExternalPlayers& players, PageAliveFlag pageAlive, Completion completion)
{
    // Also a refused query's empty record is posted, never answered during the call.
    players.fetchNowPlayingInfo ([pageAlive, completion] (NowPlayingInfo info)
                                 { answerLater (pageAlive, completion, nowPlayingToJson (info)); },
                                 true);
}

void revealNowPlayingApp (ExternalPlayers& players, PageAliveFlag pageAlive, Completion completion)
{
    players.revealNowPlayingApp ([pageAlive, completion] (bool revealed) { answerLater (pageAlive, completion, revealed); });
}

juce::var playExternalPlayback (ExternalPlayers& players)
{
    players.playExternalPlayback();
    return {};
}

juce::var pauseExternalPlayback (ExternalPlayers& players)
{
    players.pauseExternalPlayback();
    return {};
}

juce::var nextExternalTrack (ExternalPlayers& players)
{
    players.nextExternalTrack();
    return {};
}

juce::var previousExternalTrack (ExternalPlayers& players)
{
    players.previousExternalTrack();
    return {};
}

juce::var seekExternalPlayback (DuoflectProcessor& processor, ExternalPlayers& players, const juce::Array<juce::var>& args)
{
    // A target that could not be sent (not finite, negative, beyond any
    // track) must not move the loop's estimate either.
    const auto requested = args.isEmpty() ? 0.0 : (double) args[0];
    if (! players::secondsToTicks (requested))
        return {};

    const auto target = processor.adjustWholeTrackSeek (requested);
    if (args.size() >= 3)
        players.seekWindowsReferenceTrack (target, args[1].toString(), args[2].toString(), false);
    else
        (void) players.seekExternalPlayback (target);
    return {};
}
} // namespace natives
