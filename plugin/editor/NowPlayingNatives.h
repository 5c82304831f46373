#pragma once

#include "plugin/editor/NativeReply.h"
#include "plugin/players/NowPlayingInfo.h"

#include <juce_core/juce_core.h>

class DuoflectProcessor;
class ExternalPlayers;

// What the reference app plays, its transport and seeks, for the page. The
// music apps are reached through the music-app control; nothing here waits.
namespace natives
{
// The page's now-playing object: ten keys in a fixed order; the app's
// session id stays here.
juce::var nowPlayingToJson (const NowPlayingInfo& info);

// Answered later, from the message thread, while the page is alive: the
// now-playing object (artwork included) and whether the app came to the front.
void getNowPlayingInfo (ExternalPlayers& players, const NativeReply& reply);
void revealNowPlayingApp (ExternalPlayers& players, const NativeReply& reply);

// Transport commands, answered at once with nothing.
juce::var playExternalPlayback (ExternalPlayers& players);
juce::var pauseExternalPlayback (ExternalPlayers& players);
juce::var nextExternalTrack (ExternalPlayers& players);
juce::var previousExternalTrack (ExternalPlayers& players);

// (seconds, [appId, trackKey]): the target passes the processor's whole-track
// loop rule first; with an app and a track key only that app's track is
// sought. A target that is not a seekable position is dropped whole.
juce::var seekExternalPlayback (DuoflectProcessor& processor, ExternalPlayers& players, const juce::Array<juce::var>& args);
} // namespace natives
