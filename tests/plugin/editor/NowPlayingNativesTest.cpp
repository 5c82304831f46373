#include "plugin/editor/NowPlayingNatives.h"

#include "tests/plugin/editor/AnswerKeys.h"

#include <gtest/gtest.h>

namespace
{
TEST (NowPlayingJson, CarriesTenKeysInOrderWithoutTheSessionId)
{
    NowPlayingInfo info;
    info.sourceAppId = "com.spotify.client";
    info.appUserModelId = "org.mpris.MediaPlayer2.spotify";
    info.title = "Title";
    info.artist = "Artist";
    info.album = "Album";
    info.elapsedSeconds = 12.5;
    info.durationSeconds = 200.25;
    info.isPlaying = true;
    info.valid = true;
    info.infoTimestampEpoch = 1.8e9;
    info.artworkDataUrl = "data:image/jpeg;base64,AAAA";

    const auto json = natives::nowPlayingToJson (info);
    EXPECT_EQ (keysOf (json), "valid,sourceAppId,title,artist,album,elapsedSeconds,durationSeconds,isPlaying,infoTimestampEpoch,"
                              "artworkDataUrl");
    EXPECT_EQ (juce::JSON::toString (json, true),
               "{\"valid\": true, \"sourceAppId\": \"com.spotify.client\", \"title\": \"Title\", \"artist\": \"Artist\", "
               "\"album\": \"Album\", \"elapsedSeconds\": 12.5, \"durationSeconds\": 200.25, \"isPlaying\": true, "
               "\"infoTimestampEpoch\": 1.8e9, \"artworkDataUrl\": \"data:image/jpeg;base64,AAAA\"}");
}

TEST (NowPlayingJson, TheEmptyRecordHasEveryKey)
{
    EXPECT_EQ (juce::JSON::toString (natives::nowPlayingToJson ({}), true),
               "{\"valid\": false, \"sourceAppId\": \"\", \"title\": \"\", \"artist\": \"\", \"album\": \"\", "
               "\"elapsedSeconds\": 0.0, \"durationSeconds\": 0.0, \"isPlaying\": false, \"infoTimestampEpoch\": 0.0, "
               "\"artworkDataUrl\": \"\"}");
}
} // namespace
