#pragma once

#include "plugin/players/ExternalPlayers.h"
#include "plugin/processor/ReferencePlayer.h"

// The shipped plug-in's way to the music app: the process's one music-app
// control, which the environment that holds this player also holds.
class ExternalReferencePlayer : public ReferencePlayer
{
public:
    explicit ExternalReferencePlayer (ExternalPlayers& playersToUse) : players (playersToUse) {}

    void fetchNowPlayingInfo (NowPlayingCallback callback, bool withArtwork) override
    {
        players.fetchNowPlayingInfo (std::move (callback), withArtwork);
    }
    void playExternalPlayback() override { players.playExternalPlayback(); }
    void pauseExternalPlayback() override { players.pauseExternalPlayback(); }
    void seekWindowsReferenceTrack (double seconds, const juce::String& appId, const juce::String& trackKey,
                                    bool resume) override
    {
        players.seekWindowsReferenceTrack (seconds, appId, trackKey, resume);
    }

private:
    ExternalPlayers& players;
};
