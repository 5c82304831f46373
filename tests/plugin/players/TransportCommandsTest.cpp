/*
 * Tests how `ExternalPlayers` sends transport and seek commands to simulated media sessions, and
 * when it presses a desktop key instead. Each case builds a fresh `PlayersWorld` and calls
 * `settle()` before checking what the sessions and desktop recorded. Seeks send the position as
 * seconds × 10,000,000. A positioned seek for a reference track only reaches a session whose app
 * id matches, with any case or form of that id, and whose track key matches exactly. A
 * `selectionGeneration` bump during the seek cancels the requested resume.
 */
#include "PlayersWorld.h"

namespace
{
struct TransportCase
{
    const char* name;
    // Member-function pointer called on `world.players`, so one loop body covers every command.
    void (ExternalPlayers::*entry)();
    const char* command;
    int key;
    // Whether the command is expected to raise `selectionGeneration` to 1; in the table only pause
    // does.
    bool bumps;
};

// Play and pause share key 0xB3, so a check by key value alone cannot tell them apart; the session
// check uses `command` for that.
const TransportCase transports[] {
    { "play", &ExternalPlayers::playExternalPlayback, "play", 0xB3, false },
    { "pause", &ExternalPlayers::pauseExternalPlayback, "pause", 0xB3, true },
    { "next", &ExternalPlayers::nextExternalTrack, "next", 0xB0, false },
    { "previous", &ExternalPlayers::previousExternalTrack, "previous", 0xB1, false },
};

// `none` registers no session; the other values register one that accepts, refuses or fails the
// command with `unavailable`.
enum class SessionScript
{
    none,
    accepts,
    refuses,
    fails
};
} // namespace

TEST (TransportCommands, TheMediaKeyIsTheFallbackOnlyWhenNoSessionTakesTheRequest)
{
    for (const auto& transport : transports)
    {
        for (const auto script : { SessionScript::none, SessionScript::accepts, SessionScript::refuses, SessionScript::fails })
        {
            PlayersWorld world;
            std::shared_ptr<platform::sim::SimMediaSession> session;
            if (script != SessionScript::none)
                session = world.sessions().add ("Spotify.exe");
            if (script == SessionScript::refuses)
                session->refuse (transport.command);
            if (script == SessionScript::fails)
                session->fail (transport.command, platform::mediaFailure::unavailable);

            (world.players.*transport.entry)();
            world.settle();

            // Only a refusal falls back to the key; a failing session is treated as having taken
            // the request. For example, pause with `refuses` gives one "key 179" call and one
            // "pause" on the session.
            const bool keyExpected = script == SessionScript::none || script == SessionScript::refuses;
            EXPECT_EQ (world.desktop().countOf ("key " + std::to_string (transport.key)), keyExpected ? 1 : 0)
                << transport.name << " " << static_cast<int> (script);
            // Counting every "key " call also catches a second, different key being pressed.
            EXPECT_EQ (world.desktop().callsStartingWith ("key ").size(), keyExpected ? 1u : 0u);
            if (session != nullptr)
            {
                // The session sees the command exactly once even when it refuses or fails, so
                // there is no retry.
                EXPECT_EQ (session->countOf (transport.command), 1);
            }
            EXPECT_EQ (world.players.selectionGeneration(), transport.bumps ? 1 : 0);
        }
    }
}

TEST (SeekExternalPlayback, SeeksTheCurrentSessionAndRefusesPositionsItCannotConvert)
{
    PlayersWorld world;
    auto session = world.sessions().add ("Spotify.exe");
    // Returns true once the seek is queued; 30.0 s × 10,000,000 gives "seek 300000000".
    EXPECT_TRUE (world.players.seekExternalPlayback (30.0));
    world.settle();
    EXPECT_EQ (session->commands(), std::vector<std::string> { "seek 300000000" });

    // Negative, too large to scale, infinite and NaN positions are refused at once; the command
    // count staying at 1 shows nothing was queued.
    for (const double bad : { -1.0, 1.0e300, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() })
        EXPECT_FALSE (world.players.seekExternalPlayback (bad));
    world.settle();
    EXPECT_EQ (session->commands().size(), 1u);
}

TEST (SeekExternalPlayback, AFullCommandPoolIsFalse)
{
    PlayersWorld world;
    // The latch keeps the command pool full, so the seek must fail at once rather than wait for a
    // slot.
    auto latch = world.fillCommandPool (*world.sessions().add ("Spotify.exe"));
    EXPECT_FALSE (world.players.seekExternalPlayback (1.0));
    // Opened so the blocked pool work can finish before the world is torn down.
    latch->open();
}

namespace
{
// Two sessions: one with title, artist and album, and one with only title and channel.
struct ReferenceWorld : PlayersWorld
{
    std::shared_ptr<platform::sim::SimMediaSession> spotify = sessions().add ("Spotify.exe");
    std::shared_ptr<platform::sim::SimMediaSession> browser = sessions().add ("MSEdge");

    ReferenceWorld()
    {
        spotify->setTrack ("Song", "Artist", "Album");
        browser->setTrack ("Clip", "Channel");
    }
};
} // namespace

TEST (SeekWindowsReferenceTrack, SeeksOnlyTheSameAppAndTrack)
{
    struct Case
    {
        const char* appId;
        const char* trackKey;
        bool resume;
        std::vector<std::string> spotifyCommands;
        std::vector<std::string> browserCommands;
    };
    // App ids match case-insensitively and in either Spotify form; track keys must equal
    // "title|artist" exactly, so "song|Artist" and a key with the album appended match nothing.
    // `resume` adds "play" after the seek, and an unknown app touches neither session.
    const std::vector<Case> cases {
        { "com.spotify.client", "Song|Artist", false, { "seek 123456789" }, {} },
        { "com.spotify.client", "Song|Artist", true, { "seek 123456789", "play" }, {} },
        { "Spotify.exe", "Song|Artist", false, { "seek 123456789" }, {} },
        { "COM.SPOTIFY.CLIENT", "Song|Artist", false, { "seek 123456789" }, {} },
        { "com.spotify.client", "song|Artist", true, {}, {} },
        { "com.spotify.client", "Song|Artist — Album", false, {}, {} },
        { "msedge", "Clip|Channel", true, {}, { "seek 123456789", "play" } },
        { "MSEdge", "Clip|Channel", false, {}, { "seek 123456789" } },
        { "MSEDGE", "Clip|Channel", false, {}, { "seek 123456789" } },
        { "com.tidal.desktop", "Song|Artist", false, {}, {} },
    };
    for (const auto& c : cases)
    {
        ReferenceWorld world;
        // 12.34567891 × 10,000,000 comes out as "seek 123456789".
        world.players.seekWindowsReferenceTrack (12.34567891, c.appId, juce::String::fromUTF8 (c.trackKey), c.resume);
        world.settle();
        EXPECT_EQ (world.spotify->commands(), c.spotifyCommands) << c.appId << " " << c.trackKey;
        EXPECT_EQ (world.browser->commands(), c.browserCommands) << c.appId << " " << c.trackKey;
    }
}

TEST (SeekWindowsReferenceTrack, BadRequestsTouchNothing)
{
    ReferenceWorld world;
    for (const double bad : { -1.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(), 2.0e9 })
        world.players.seekWindowsReferenceTrack (bad, "com.spotify.client", "Song|Artist", true);
    world.players.seekWindowsReferenceTrack (1.0, "", "Song|Artist", true);
    world.players.seekWindowsReferenceTrack (1.0, "com.spotify.client", "", true);
    world.settle();
    // No thread started shows these requests are rejected before any worker runs.
    EXPECT_EQ (world.runtime().threadsStarted(), 0);
    EXPECT_TRUE (world.spotify->commands().empty());
}

TEST (SeekWindowsReferenceTrack, APauseDuringTheSeekStopsTheResume)
{
    ReferenceWorld world;
    // The hook runs while the seek is handled; the bump there stands for a pause arriving
    // mid-seek.
    world.spotify->script ("seek", [&] (int64_t) -> std::optional<platform::MediaReply<bool>>
                           {
                               world.players.bumpSelectionGeneration();
                               return std::nullopt;
                           });
    world.players.seekWindowsReferenceTrack (1.0, "com.spotify.client", "Song|Artist", true);
    world.settle();
    EXPECT_EQ (world.spotify->commands(), std::vector<std::string> { "seek 10000000" });
}

// Both sessions belong to the same app. When the first is readable, its track "Other" decides and
// neither is seeked. When reading its properties fails, the second session, whose track matches,
// gets the one seek.
TEST (SeekWindowsReferenceTrack, TheFirstSessionOfTheAppDecidesUnlessReadingItFails)
{
    for (const bool firstFails : { true, false })
    {
        PlayersWorld world;
        auto first = world.sessions().add ("Spotify.exe");
        auto second = world.sessions().add ("spotify.exe");
        first->setTrack ("Other", "Artist");
        second->setTrack ("Song", "Artist");
        if (firstFails)
            first->fail ("properties", platform::mediaFailure::unavailable);
        world.players.seekWindowsReferenceTrack (1.0, "com.spotify.client", "Song|Artist", false);
        world.settle();
        EXPECT_TRUE (first->commands().empty());
        EXPECT_EQ (second->commands().size(), firstFails ? 1u : 0u);
    }
}

// Each form of the id must reach the one session; the result is checked through `seekGeneration`
// and the count of apartments left, not only through the command.
TEST (SeekWindowsReferenceTrack, AnyFormOfTheAppleMusicIdGoesToTheSeekWorker)
{
    for (const char* appId : { "AppleMusic.exe", "appleinc.applemusicwin_x!app", "COM.APPLE.MUSIC" })
    {
        PlayersWorld world;
        auto session = world.sessions().add ("AppleMusic.exe");
        session->setTrack ("Song", "Artist", "Album");
        session->setTimeline ({ 0, 2410000000, 0 });
        world.players.seekWindowsReferenceTrack (100.0, appId, "Song|Artist", true);
        world.settle();
        EXPECT_EQ (world.context()->seekGeneration.load(), 1) << appId;
        EXPECT_EQ (world.runtime().apartmentsLeft(), 1) << appId; // the seek worker, not a pool worker
        EXPECT_EQ (session->commands(), std::vector<std::string> { "seek 1000000000" }) << appId;
    }
}
