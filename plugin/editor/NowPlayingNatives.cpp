/*
 * Connects the page's now-playing, transport and seek natives to the external players, which every
 * handler reaches through the processor's environment. Now-playing info and app reveal pass
 * callbacks to the players and answer through NativeReply::later, so those answers arrive on the
 * message thread only while the page is alive. The four transport commands share one registration
 * loop over function pointers and answer nothing at once. A seek is first checked as a sendable
 * tick position, then adjusted by the processor's whole-track rule, and only then reaches the
 * players.
 */
#include "plugin/editor/NowPlayingNatives.h"

#include "plugin/editor/NativeAnswers.h"
#include "plugin/editor/NativeRegistry.h"
#include "plugin/players/ExternalPlayers.h"
#include "plugin/players/PlayerIdentity.h"
#include "plugin/processor/DuoflectProcessor.h"

namespace natives
{
juce::var nowPlayingToJson (const NowPlayingInfo& info)
{
    // These ten keys match the empty record the fallback natives answer with, so the page sees one
    // shape either way.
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

void getNowPlayingInfo (ExternalPlayers& players, const NativeReply& reply)
{
    // Also a refused query's empty record is posted, never answered during the call.
    players.fetchNowPlayingInfo ([reply] (NowPlayingInfo info) { reply.later (nowPlayingToJson (info)); }, true);
}

void revealNowPlayingApp (ExternalPlayers& players, const NativeReply& reply)
{
    // The reply is captured by copy, so it remains usable however long the players take to report.
    players.revealNowPlayingApp ([reply] (bool revealed) { reply.later (revealed); });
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
    // The tick conversion serves only as a gate; its result is discarded, and the seconds value is
    // what goes on.
    if (! players::secondsToTicks (requested))
        return {};

    // The players receive the processor's adjusted seconds, not the page's value.
    const auto target = processor.adjustWholeTrackSeek (requested);
    // Arguments beyond the third are ignored; with fewer than three, both the app id and the track
    // key are dropped and the generic seek is used.
    if (args.size() >= 3)
        players.seekWindowsReferenceTrack (target, args[1].toString(), args[2].toString(), false);
    else
        (void) players.seekExternalPlayback (target);
    return {};
}
} // namespace natives

void addNowPlayingNatives (NativeRegistry& registry)
{
    registry.add ("getNowPlayingInfo", [] (const auto&, EditorBridge& bridge, const NativeReply& reply)
                  { natives::getNowPlayingInfo (bridge.processor().getEnvironment().players(), reply); });
    registry.add ("revealNowPlayingApp", [] (const auto&, EditorBridge& bridge, const NativeReply& reply)
                  { natives::revealNowPlayingApp (bridge.processor().getEnvironment().players(), reply); });

    using Command = juce::var (*) (ExternalPlayers&);
    // The four commands differ only in the players method, so one lambda shape captures the
    // function pointer and answers at once.
    for (const auto& [name, command] : { std::pair<const char*, Command> { "playExternalPlayback", natives::playExternalPlayback },
                                         { "pauseExternalPlayback", natives::pauseExternalPlayback },
                                         { "nextExternalTrack", natives::nextExternalTrack },
                                         { "previousExternalTrack", natives::previousExternalTrack } })
        registry.add (name, [command] (const auto&, EditorBridge& bridge, const NativeReply& reply)
                      { reply.now (command (bridge.processor().getEnvironment().players())); });

    // Answers nothing at once, whether or not a seek was sent.
    registry.add ("seekExternalPlayback", [] (const auto& args, EditorBridge& bridge, const NativeReply& reply)
                  {
                      auto& processor = bridge.processor();
                      reply.now (natives::seekExternalPlayback (processor, processor.getEnvironment().players(), args));
                  });
}
