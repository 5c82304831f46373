/*
 * Tests the now-playing natives: nowPlayingToJson, which turns a NowPlayingInfo into the page's
 * ten-key record, and, through PlayerNativesWorld, the natives that query or command the simulated
 * media sessions. Queries and reveals answer through page.reply() only once posted messages are
 * delivered, so the tests wait for the answers instead of reading them right after the call.
 * Transport and seek natives answer nothing at once, and the commands they send are read back from
 * the session. The last test drives a whole-track loop through the processor to check that a seek
 * near the end of the track is moved.
 */
#include "plugin/editor/NowPlayingNatives.h"

#include "tests/plugin/editor/AnswerKeys.h"
#include "tests/plugin/editor/PlayerNativesWorld.h"
#include "tests/plugin/processor/FakeReferencePlayer.h"
#include "tests/plugin/processor/ManualDispatcher.h"

#include <gtest/gtest.h>

using platform::MediaPlaybackStatus;
using platform::sim::Latch;

namespace
{
// The ten keys in the order the page receives them; appUserModelId is never among them.
const char* const nowPlayingKeys =
    "valid,sourceAppId,title,artist,album,elapsedSeconds,durationSeconds,isPlaying,infoTimestampEpoch,artworkDataUrl";

// appUserModelId is filled in here only to show that it stays out of the JSON; 1.8e9 shows how the
// writer formats a large double.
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
    EXPECT_EQ (keysOf (json), nowPlayingKeys);
    EXPECT_EQ (juce::JSON::toString (json, true),
               "{\"valid\": true, \"sourceAppId\": \"com.spotify.client\", \"title\": \"Title\", \"artist\": \"Artist\", "
               "\"album\": \"Album\", \"elapsedSeconds\": 12.5, \"durationSeconds\": 200.25, \"isPlaying\": true, "
               "\"infoTimestampEpoch\": 1.8e9, \"artworkDataUrl\": \"data:image/jpeg;base64,AAAA\"}");
}

// A default NowPlayingInfo still writes every key, with numbers as 0.0 and strings empty.
TEST (NowPlayingJson, TheEmptyRecordHasEveryKey)
{
    EXPECT_EQ (juce::JSON::toString (natives::nowPlayingToJson ({}), true),
               "{\"valid\": false, \"sourceAppId\": \"\", \"title\": \"\", \"artist\": \"\", \"album\": \"\", "
               "\"elapsedSeconds\": 0.0, \"durationSeconds\": 0.0, \"isPlaying\": false, \"infoTimestampEpoch\": 0.0, "
               "\"artworkDataUrl\": \"\"}");
}

using PlayerNativesTest = PlayerNativesWorld;

TEST_F (PlayerNativesTest, NowPlayingIsAnsweredLaterWithTheSessionsRecord)
{
    spotifyPlaying();
    natives::getNowPlayingInfo (players(), page.reply());
    EXPECT_TRUE (page.answers.empty()); // only the message thread answers
    ASSERT_TRUE (page.waitForAnswers (1));

    const auto& answer = page.answers[0];
    EXPECT_EQ (keysOf (answer), nowPlayingKeys);
    EXPECT_TRUE ((bool) answer["valid"]);
    EXPECT_EQ (answer["sourceAppId"].toString(), "com.spotify.client");
    EXPECT_EQ (answer["title"].toString(), "Song");
    EXPECT_EQ (answer["artist"].toString(), "Artist");
    EXPECT_EQ (answer["album"].toString(), "Album");
    // The values come from the session that spotifyPlaying sets up and pass through unrounded.
    EXPECT_DOUBLE_EQ ((double) answer["elapsedSeconds"], 123.456789);
    EXPECT_DOUBLE_EQ ((double) answer["durationSeconds"], 241.0);
    EXPECT_TRUE ((bool) answer["isPlaying"]);
    EXPECT_DOUBLE_EQ ((double) answer["infoTimestampEpoch"], 1655526400.0);
    EXPECT_EQ (answer["artworkDataUrl"].toString(), "data:image/jpeg;base64,/9j/");
}

TEST_F (PlayerNativesTest, NothingPlayingIsTheEmptyObjectLater)
{
    natives::getNowPlayingInfo (players(), page.reply());
    natives::revealNowPlayingApp (players(), page.reply());
    EXPECT_TRUE (page.answers.empty());
    ASSERT_TRUE (page.waitForAnswers (2));
    // The two answers can arrive in either order, so they are told apart by type, object against
    // boolean.
    const auto nowPlaying = page.answers[0].isObject() ? page.answers[0] : page.answers[1];
    const auto revealed = page.answers[0].isObject() ? page.answers[1] : page.answers[0];
    EXPECT_EQ (juce::JSON::toString (nowPlaying, true), juce::JSON::toString (natives::nowPlayingToJson ({}), true));
    EXPECT_TRUE (revealed.isBool());
    EXPECT_FALSE ((bool) revealed);
}

TEST_F (PlayerNativesTest, RevealBringsTheAppsWindowForwardAndAnswersTrueLater)
{
    // The session is named after the executable, and the window whose program path ends in that
    // name is the one brought forward.
    sessions().add ("Spotify.exe");
    platform::sim::SimWindow window;
    window.processId = 777;
    window.programPath = "C:\\Apps\\Spotify.exe";
    const auto target = world.sim->desktop().addWindow (window);

    natives::revealNowPlayingApp (players(), page.reply());
    ASSERT_TRUE (page.waitForAnswers (1));
    EXPECT_TRUE (page.answers[0].isBool());
    EXPECT_TRUE ((bool) page.answers[0]);
    // Exactly one foreground request went to that window.
    EXPECT_EQ (world.sim->desktop().countOf ("foreground " + std::to_string (target)), 1);
}

// Four queries held at the blocked properties call fill the pool, so the fifth query and the
// reveal are refused.
TEST_F (PlayerNativesTest, AFullQueryPoolStillAnswersFromTheMessageThread)
{
    auto session = spotifyPlaying();
    auto latch = std::make_shared<Latch>();
    session->blockAt ("properties", latch);
    for (int i = 0; i < 4; ++i)
        natives::getNowPlayingInfo (players(), page.reply());

    natives::getNowPlayingInfo (players(), page.reply());
    natives::revealNowPlayingApp (players(), page.reply());
    EXPECT_TRUE (page.answers.empty()); // refused at once, yet posted like any other answer
    ASSERT_TRUE (page.waitForAnswers (2));
    // A refused query answers the empty ten-key record, and a refused reveal answers false.
    EXPECT_FALSE ((bool) page.answers[0]["valid"]);
    EXPECT_EQ (keysOf (page.answers[0]), nowPlayingKeys);
    EXPECT_TRUE (page.answers[1].isBool());
    EXPECT_FALSE ((bool) page.answers[1]);

    // Opening the latch lets the four held queries finish, and each of them answers with the song.
    latch->open();
    ASSERT_TRUE (page.waitForAnswers (6));
    for (size_t i = 2; i < 6; ++i)
        EXPECT_EQ (page.answers[i]["title"].toString(), "Song");
}

TEST_F (PlayerNativesTest, AnAnswerOwedToARebuiltPageIsDropped)
{
    auto session = spotifyPlaying();
    auto latch = std::make_shared<Latch>();
    session->blockAt ("properties", latch);
    natives::getNowPlayingInfo (players(), page.reply());
    ASSERT_TRUE (latch->waitForArrival());

    // Rebuilding the page while the first query is still blocked makes that query's answer belong
    // to a page that no longer exists.
    page.rebuild();
    session->script ("properties", {});
    natives::getNowPlayingInfo (players(), page.reply());
    latch->open();
    // The workers are allowed to finish and the posted messages are delivered before counting, so
    // a dropped answer cannot simply be late.
    ASSERT_TRUE (world.sim->workerRuntime().waitUntilIdle());
    deliverPostedMessages();
    EXPECT_EQ (page.answers.size(), 1u); // the new page's answer only
}

TEST_F (PlayerNativesTest, TransportCommandsReachTheSessionAndAnswerNothingAtOnce)
{
    // generationBump is how much a native raises selectionGeneration: pause raises it by one, and
    // the other commands leave it unchanged.
    struct Case
    {
        juce::var (*native) (ExternalPlayers&);
        const char* command;
        int generationBump;
    };
    const Case cases[] = { { natives::playExternalPlayback, "play", 0 },
                           { natives::pauseExternalPlayback, "pause", 1 },
                           { natives::nextExternalTrack, "next", 0 },
                           { natives::previousExternalTrack, "previous", 0 } };
    for (const auto& c : cases)
    {
        auto session = spotifyPlaying();
        const auto generation = players().selectionGeneration();
        // Each native returns void at once; the command reaches the session from a worker, hence
        // the wait for idle before reading it.
        EXPECT_TRUE (c.native (players()).isVoid()) << c.command;
        EXPECT_EQ (players().selectionGeneration() - generation, c.generationBump) << c.command;
        ASSERT_TRUE (world.sim->workerRuntime().waitUntilIdle());
        EXPECT_EQ (session->commands(), std::vector<std::string> { c.command });
        // Removing the session leaves the next case's spotifyPlaying as the only session.
        sessions().remove (session);
    }
}

TEST_F (PlayerNativesTest, SeeksReachTheSessionOnlyForASeekablePositionOfTheRightTrack)
{
    struct Case
    {
        juce::Array<juce::var> arguments;
        std::vector<std::string> commands;
    };
    const auto huge = juce::var (1.0e300);
    // Seconds are sent in 100-nanosecond units, so 30 s becomes 300000000, and a missing position
    // seeks to 0. The second argument may be the source app id or "Spotify.exe", the third must
    // match the playing title|artist, and any further arguments are ignored. Infinite, NaN,
    // negative and over-large positions (1e300 and 1e9 + 1) send nothing.
    const std::vector<Case> cases {
        { args ({ 30 }), { "seek 300000000" } },
        { args ({ 12.5 }), { "seek 125000000" } },
        { args ({ "12.5" }), { "seek 125000000" } },
        { {}, { "seek 0" } },
        { args ({ 30, "com.spotify.client" }), { "seek 300000000" } },
        { args ({ 30, "com.spotify.client", "Song|Artist" }), { "seek 300000000" } },
        { args ({ 30, "Spotify.exe", "Song|Artist", "extra" }), { "seek 300000000" } },
        { args ({ 30, "com.spotify.client", "Other|Artist" }), {} },
        { args ({ 30, "com.tidal.desktop", "Song|Artist" }), {} },
        { args ({ "inf" }), {} },
        { args ({ "nan" }), {} },
        { args ({ huge }), {} },
        { args ({ -1 }), {} },
        { args ({ 1.0e9 + 1.0 }), {} },
        { args ({ "inf", "com.spotify.client", "Song|Artist" }), {} },
    };
    for (const auto& c : cases)
    {
        auto session = spotifyPlaying();
        seek (c.arguments);
        EXPECT_EQ (session->commands(), c.commands) << juce::JSON::toString (juce::var (c.arguments), true);
        sessions().remove (session);
    }
}

TEST_F (PlayerNativesTest, ATargetTheWholeTrackLoopMovesIsSentAsMoved)
{
    auto player = std::make_shared<FakeReferencePlayer>();
    auto dispatcher = std::make_shared<ManualDispatcher> (world.sim->clock());
    world.environment->usePlayer (player);
    world.environment->useDispatcher (dispatcher);
    // A whole-track loop from 0 to 30 on the track keyed Song|Artist, with B active so that the
    // tick asks the reference player where it is.
    processor->setStateProperty ("loopEnabled", true);
    processor->setStateProperty ("loopWholeTrack", true);
    processor->setStateProperty ("loopIn", 0.0);
    processor->setStateProperty ("loopOut", 30.0);
    processor->setStateProperty ("loopTrackKey", "Song|Artist");
    processor->switchToB();

    // One tick asks where the reference is; its report anchors the loop.
    processor->timerCallback();
    NowPlayingInfo report;
    report.sourceAppId = report.appUserModelId = "com.spotify.client";
    report.title = "Song";
    report.artist = "Artist";
    report.elapsedSeconds = 100.0;
    report.durationSeconds = 200.0;
    report.isPlaying = report.valid = true;
    // The timestamp is the clock's current wall time, so the 100 s elapsed is read as the present
    // position.
    report.infoTimestampEpoch = (double) world.sim->clock().wallMillis() / 1000.0;
    // The tick must have asked exactly once for this report to be taken.
    ASSERT_EQ (player->answer (false, report), 1);
    // Runs the dispatched handling of the report, which anchors the loop.
    dispatcher->runDue();

    // A seek into the last two seconds of the looping track goes to its start.
    for (const auto& arguments : { args ({ 199.5 }), args ({ 199.5, "com.spotify.client", "Song|Artist" }) })
    {
        // The bare position and the position with the matching app and track key must both be
        // moved, and both give the same command.
        auto session = spotifyPlaying();
        seek (arguments);
        EXPECT_EQ (session->commands(), std::vector<std::string> { "seek 100000" });
        sessions().remove (session);
    }
}
} // namespace
