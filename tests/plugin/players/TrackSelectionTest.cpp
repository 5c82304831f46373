/*
 * Drives track selection end to end in the simulated world. The three select methods check the
 * link, title and artist, and answer a rejection at once on the caller's thread. Otherwise they
 * bump the selection generation and run a job in the command pool. The job pauses, asks the shell
 * to open an app link, and then polls the app's session. Depending on the case, it retries play,
 * reopens the link or invokes a matching element in the app's accessibility tree. This goes on
 * until the track plays or a deadline passes. Answers are selectionText texts, and an empty string
 * means success.
 */
#include "PlayersWorld.h"

#include "plugin/players/TrackSelection.h"

using platform::MediaPlaybackStatus;
using platform::sim::el;
using platform::sim::Latch;
namespace text = players::selectionText;
namespace ct = platform::controlType;

namespace
{
// A well-formed link, used wherever Spotify input must pass validation.
const juce::String spotifyUri = "spotify:track:4uLU6hMCjMI75M1A2tKUQC";

// Opens the track in the app's session when the shell opens its link.
struct MusicApp
{
    std::shared_ptr<platform::sim::SimMediaSession> session;
    std::vector<double> opensAtMs;
};

// Starts a selection, waits for its answer and lets every worker finish. It then requires the
// callback to have fired exactly once, so a job that answers twice fails the test.
juce::String selectAndWait (PlayersWorld& world, const std::function<void (ExternalPlayers::ResultCallback)>& start)
{
    Answer<juce::String> answer;
    start (answer.callback());
    auto result = answer.get();
    world.settle();
    EXPECT_EQ (answer.calls.load(), 1);
    return result;
}

juce::String selectTidalAndWait (PlayersWorld& world, const juce::String& trackId, const juce::String& title,
                                const juce::String& artist)
{
    return selectAndWait (world, [&] (auto onResult) { world.players.selectTidalTrack (trackId, title, artist, onResult); });
}

// The simulated times at which the shell was asked to open each link.
struct ShellRecorder
{
    std::mutex lock;
    std::vector<std::pair<std::string, double>> opens;

    // Replaces the desktop shell with one that logs each link with the simulated time, runs the
    // optional effect (such as making a session play) and returns result. The default 42 lets the
    // job go on, while the 2 used below ends it with cannotOpen.
    void install (PlayersWorld& world, intptr_t result = 42, std::function<void (const std::string&)> effect = {})
    {
        world.desktop().setShellHandler ([this, &world, result, effect] (const std::string& link, platform::ShowCommand)
                                         {
                                             {
                                                 // The handler runs on job threads, so opens is
                                                 // guarded.
                                                 const std::scoped_lock hold (lock);
                                                 opens.emplace_back (link, world.runtime().nowMs());
                                             }
                                             if (effect)
                                                 effect (link);
                                             return result;
                                         });
    }
};
} // namespace

TEST (TrackOpeners, RejectedInputAnswersAtOnceWithoutABump)
{
    struct Case
    {
        const char* service;
        juce::String link, title, artist, expected;
    };
    const auto tidal31 = juce::String::repeatedString ("1", 31);
    // A Spotify link must start with lower-case spotify:track: and continue with an id free of
    // spaces, quotes, colons and non-ASCII letters; its title and artist must not be blank. A
    // Tidal id is ASCII digits only, at most 30 of them, with nothing in front, and its title must
    // not be empty. An Apple Music link must be https with exactly the lower-case host
    // music.apple.com followed by a path, with no quote, space or pipe, and a non-empty title.
    const std::vector<Case> cases {
        { "spotify", "spotify:track:", "T", "A", text::spotifyInvalid },
        { "spotify", "spotify:track:ab cd", "T", "A", text::spotifyInvalid },
        { "spotify", "spotify:track:ab\"&x", "T", "A", text::spotifyInvalid },
        { "spotify", "spotify:track:ab:play", "T", "A", text::spotifyInvalid },
        { "spotify", "spotify:album:abc", "T", "A", text::spotifyInvalid },
        { "spotify", "SPOTIFY:TRACK:abc", "T", "A", text::spotifyInvalid },
        { "spotify", juce::String::fromUTF8 ("spotify:track:\xC3\x84" "b"), "T", "A", text::spotifyInvalid },
        { "spotify", spotifyUri, "T", "   ", text::spotifyInvalid },
        { "spotify", spotifyUri, " \t", "A", text::spotifyInvalid },
        { "tidal", tidal31, "T", "A", text::tidalInvalid },
        { "tidal", "", "T", "A", text::tidalInvalid },
        { "tidal", "12a", "T", "A", text::tidalInvalid },
        { "tidal", " 12", "T", "A", text::tidalInvalid },
        { "tidal", "+12", "T", "A", text::tidalInvalid },
        { "tidal", juce::String::fromUTF8 ("\xD9\xA1\xD9\xA2"), "T", "A", text::tidalInvalid },
        { "tidal", "12", "", "A", text::tidalInvalid },
        { "apple", "http://music.apple.com/us/album/x/1", "T", "A", text::appleMusicInvalid },
        { "apple", "https://music.apple.com", "T", "A", text::appleMusicInvalid },
        { "apple", "https://music.apple.com.evil.test/x", "T", "A", text::appleMusicInvalid },
        { "apple", "https://evil.test/music.apple.com/x", "T", "A", text::appleMusicInvalid },
        { "apple", "https://music.apple.com@evil.test/x", "T", "A", text::appleMusicInvalid },
        { "apple", "HTTPS://MUSIC.APPLE.COM/us/album/x/1", "T", "A", text::appleMusicInvalid },
        { "apple", "https://music.apple.com/us/album/x\"--y/1", "T", "A", text::appleMusicInvalid },
        { "apple", "https://music.apple.com/us/album/x y/1", "T", "A", text::appleMusicInvalid },
        { "apple", "https://music.apple.com/us/album/x/1?i=2|calc", "T", "A", text::appleMusicInvalid },
        { "apple", "https://music.apple.com/us/album/x/1", "", "A", text::appleMusicInvalid },
    };
    for (const auto& c : cases)
    {
        PlayersWorld world;
        Answer<juce::String> answer;
        const juce::String service (c.service);
        if (service == "spotify")
            world.players.selectSpotifyTrack (c.link, c.title, c.artist, answer.callback());
        else if (service == "tidal")
            world.players.selectTidalTrack (c.link, c.title, c.artist, answer.callback());
        else
            world.players.selectAppleMusicTrack (c.link, c.title, c.artist, answer.callback());
        // Rejection is synchronous: the answer is already there on the test thread, and the
        // generation is still 0 because no job was started.
        ASSERT_TRUE (answer.arrived()) << c.link;
        EXPECT_EQ (answer.thread, std::this_thread::get_id());
        EXPECT_EQ (answer.get(), c.expected) << c.link;
        EXPECT_EQ (world.players.selectionGeneration(), 0) << c.link;
    }
}

TEST (TrackOpeners, ValidInputOpensTheAppLink)
{
    struct Case
    {
        const char* service;
        juce::String link;
        std::string opened;
        int show;
    };
    const std::vector<Case> cases {
        { "tidal", "1", "tidal://track/1", 1 },
        { "tidal", juce::String::repeatedString ("9", 30), "tidal://track/" + std::string (30, '9'), 1 },
        { "apple", "https://music.apple.com/us/album/x/1?i=2#f", "music://music.apple.com/us/album/x/1?i=2#f", 1 },
        { "spotify", spotifyUri, (spotifyUri + ":play").toStdString(), 4 },
    };
    for (const auto& c : cases)
    {
        PlayersWorld world;
        // A shell result of 2 makes the job give up right after the open, so each case ends with
        // cannotOpen after exactly one open call.
        world.desktop().setShellHandler ([] (const std::string&, platform::ShowCommand) { return 2; });
        const auto result = selectAndWait (world, [&] (auto onResult)
                                           {
                                               const juce::String service (c.service);
                                               if (service == "spotify")
                                                   world.players.selectSpotifyTrack (c.link, "T", "A", onResult);
                                               else if (service == "tidal")
                                                   world.players.selectTidalTrack (c.link, "T", "", onResult);
                                               else
                                                   world.players.selectAppleMusicTrack (c.link, "T", "", onResult);
                                           });
        EXPECT_EQ (result, text::cannotOpen);
        // A valid request bumps the generation once, unlike the rejected ones.
        EXPECT_EQ (world.players.selectionGeneration(), 1);
        EXPECT_EQ (world.desktop().callsStartingWith ("open "),
                   std::vector<std::string> { "open " + c.opened + " " + std::to_string (c.show) });
    }
}

TEST (SelectJob, TheTrackSeenPlayingSoonIsSuccessWithoutAnyClick)
{
    PlayersWorld world;
    auto session = world.sessions().add ("TIDAL.exe");
    session->setTrack ("Song", "Artist");
    ShellRecorder shell;
    // Opening the link starts playback, so the job sees the track playing and never needs the
    // row's Play button. The first command it sent to the session was still a pause.
    shell.install (world, 42, [&] (const std::string&) { session->setStatus (MediaPlaybackStatus::playing); });
    auto button = el ("Play", ct::button)->invokable();
    world.addAppWindow ("C:\\TIDAL\\TIDAL.exe", el ("w")->add (el ("row", ct::listItem)->add (el ("Song"))->add (button)));

    const auto result = selectTidalAndWait (world, "42", "Song", "Artist");
    EXPECT_EQ (result, "");
    EXPECT_EQ (button->invocations.load(), 0);
    EXPECT_EQ (session->commands().front(), "pause");
}

TEST (SelectJob, SpotifyThatNeverStartsIsPlayedReopenedAndSearchedOnSchedule)
{
    PlayersWorld world;
    auto session = world.sessions().add ("Spotify.exe");
    session->setTrack ("Song", "Artist");
    // Play is refused and the search button does nothing, so the Spotify schedule runs to its
    // deadline. In simulated time: the :play link at the open, the #0:0.01 link 1500 ms later, the
    // first button search at 3000 ms, and the spotifyTimeout answer at 12000 ms.
    session->setStatus (MediaPlaybackStatus::paused);
    session->refuse ("play");
    ShellRecorder shell;
    shell.install (world);
    std::mutex timesLock;
    std::vector<double> searchTimes;
    auto button = el ("Play Song by Artist", ct::button)->invokable ([&]
                                                                     {
                                                                         const std::scoped_lock hold (timesLock);
                                                                         searchTimes.push_back (world.runtime().nowMs());
                                                                         return false; // invoking does nothing
                                                                     });
    world.addAppWindow ("C:\\Spotify\\Spotify.exe", el ("w")->add (button));

    double answeredAtMs = -1.0;
    const auto result = selectAndWait (world, [&] (auto onResult)
                                       {
                                           world.players.selectSpotifyTrack (spotifyUri, "Song", "Artist", [&, onResult] (juce::String text)
                                                                             {
                                                                                 answeredAtMs = world.runtime().nowMs();
                                                                                 onResult (text);
                                                                             });
                                       });

    EXPECT_EQ (result, text::spotifyTimeout);
    ASSERT_EQ (shell.opens.size(), 2u);
    EXPECT_EQ (shell.opens[0].first, (spotifyUri + ":play").toStdString());
    EXPECT_EQ (shell.opens[1].first, (spotifyUri + "#0:0.01").toStdString());
    const auto openedAtMs = shell.opens[0].second;
    EXPECT_EQ (shell.opens[1].second - openedAtMs, 1500.0);
    ASSERT_FALSE (searchTimes.empty());
    EXPECT_EQ (searchTimes.front() - openedAtMs, 3000.0);
    EXPECT_EQ (answeredAtMs - openedAtMs, 12000.0);
    EXPECT_EQ (session->countOf ("play"), 120); // every 100 ms pass asks again while refused
}

TEST (SelectJob, AnAcceptedPlayWithoutEffectIsAskedOnceAndTimesOut)
{
    PlayersWorld world;
    auto session = world.sessions().add ("TIDAL.exe");
    session->setTrack ("Song", "Artist");
    // The session accepts play but nothing starts, and with both automation kinds unavailable no
    // row can be clicked. An accepted play is not repeated, so there is one call and then
    // appTimeout.
    session->script ("play", [] (int64_t) { return std::optional (platform::MediaReply<bool> { true, 0 }); });
    world.automation().setAvailable (platform::AutomationKind::current, false);
    world.automation().setAvailable (platform::AutomationKind::classic, false);
    const auto result = selectTidalAndWait (world, "42", "Song", "Artist");
    EXPECT_EQ (result, text::appTimeout);
    EXPECT_EQ (session->countOf ("play"), 1);
}

TEST (SelectJob, ARefusedPlayFallsBackToTheRowsPlayButton)
{
    PlayersWorld world;
    auto session = world.sessions().add ("TIDAL.exe");
    session->setTrack ("Song", "Artist");
    session->refuse ("play");
    // With play refused, the job falls back to the row whose texts match title and artist, and
    // invoking its button starts playback. Automation timeouts are set once, to the pair 1000 and
    // 1000.
    auto button = el ("Play", ct::button)->invokable ([&] { session->setStatus (MediaPlaybackStatus::playing); return true; });
    world.addAppWindow ("C:\\TIDAL\\TIDAL.exe",
                        el ("w")->add (el ("list")->add (el ("row", ct::listItem)->add (el ("Song"))->add (el ("Artist"))->add (button))));
    const auto result = selectTidalAndWait (world, "42", "Song", "Artist");
    EXPECT_EQ (result, "");
    EXPECT_EQ (button->invocations.load(), 1);
    EXPECT_EQ (world.automation().timeoutsSet(), (std::vector<std::pair<int, int>> { { 1000, 1000 } }));
}

TEST (SelectJob, AppleMusicWinWindowsAreSearchedToo)
{
    PlayersWorld world;
    auto session = world.sessions().add ("AppleInc.AppleMusicWin_x!App");
    // The session's artist carries the album after the separator that splitAppleMusicArtist
    // removes, yet the row matches on the plain artist. The window's program is AppleMusicWin.exe,
    // and here the row itself, a data item, is the invoked element.
    session->setTrack ("Song", "Artist \xE2\x80\x94 Album");
    session->refuse ("play");
    auto row = el ("row", ct::dataItem)->invokable ([&] { session->setStatus (MediaPlaybackStatus::playing); return true; });
    row->add (el ("Song"))->add (el ("Artist"));
    world.addAppWindow ("C:\\WindowsApps\\AppleMusicWin.exe", el ("w")->add (row));
    const auto result = selectAndWait (world, [&] (auto onResult)
                                       { world.players.selectAppleMusicTrack ("https://music.apple.com/x/1", "Song", "Artist", onResult); });
    EXPECT_EQ (result, "");
    EXPECT_EQ (row->invocations.load(), 1);
}

TEST (SelectJob, ReadsThatAlwaysFailKeepPollingUntilTheDeadline)
{
    PlayersWorld world;
    auto session = world.sessions().add ("TIDAL.exe");
    // Every property read fails, yet the job keeps polling rather than giving up early, and
    // answers appTimeout at its deadline.
    session->fail ("properties", platform::mediaFailure::unavailable);
    const auto result = selectTidalAndWait (world, "42", "Song", "");
    EXPECT_EQ (result, text::appTimeout);
}

TEST (SelectJob, AnErrorInsideTheJobIsReportedAfterTheGuardStopped)
{
    PlayersWorld world;
    const auto ours = world.desktop().addOwnWindow();
    (void) ours;
    // The shell throws inside the job. The answer is the failed text, the desktop was locked
    // exactly once, and at the moment of answering the lock and unlock counts were already equal.
    world.desktop().setShellHandler ([] (const std::string&, platform::ShowCommand) -> intptr_t { throw std::runtime_error ("shell"); });
    std::atomic<bool> lockedWhenAnswered { true };
    Answer<juce::String> answer;
    auto deliver = answer.callback();
    world.players.selectSpotifyTrack (spotifyUri, "Song", "Artist",
                                      [&, deliver] (juce::String text) mutable
                                      {
                                          lockedWhenAnswered = world.desktop().countOf ("lock") != world.desktop().countOf ("unlock");
                                          deliver (text);
                                      });
    EXPECT_EQ (answer.get(), text::failed);
    world.settle();
    EXPECT_EQ (world.desktop().countOf ("lock"), 1);
    EXPECT_FALSE (lockedWhenAnswered.load());
}

TEST (SelectJob, ANewerSelectionOrAPauseEndsTheRunningJob)
{
    // In both variants the first job is held inside its pause while a pause or a second selection
    // moves the generation on. Once released, it answers changed without opening its link. Only
    // the second selection opens a link, and it times out because the session never shows its
    // track.
    for (const bool byPause : { false, true })
    {
        PlayersWorld world;
        auto session = world.sessions().add ("TIDAL.exe");
        auto latch = std::make_shared<Latch>();
        session->blockAt ("pause", latch);

        Answer<juce::String> first;
        world.players.selectTidalTrack ("1", "Song", "", first.callback());
        // Makes sure the first job is inside its pause before the generation moves.
        ASSERT_TRUE (latch->waitForArrival());
        session->script ("pause", {});
        Answer<juce::String> second;
        if (byPause)
            world.players.pauseExternalPlayback();
        else
            world.players.selectTidalTrack ("2", "Other", "", second.callback());
        latch->open();
        EXPECT_EQ (first.get(), text::changed);
        if (! byPause)
        {
            EXPECT_EQ (second.get(), text::appTimeout);
        }
        world.settle();
        EXPECT_EQ (world.desktop().callsStartingWith ("open ").size(), byPause ? 0u : 1u);
    }
}

TEST (SelectJob, APauseDuringThePollingEndsItWithTheChangedText)
{
    PlayersWorld world;
    auto session = world.sessions().add ("TIDAL.exe");
    session->setTrack ("Song", "");
    session->refuse ("play");
    ShellRecorder shell;
    shell.install (world);
    std::atomic<int> reads { 0 };
    // The third playbackInfo read pauses playback from inside the polling, and the job answers
    // changed instead of timing out.
    session->script ("playbackInfo", [&] (int64_t) -> std::optional<platform::MediaReply<bool>>
                     {
                         if (++reads == 3)
                             world.players.pauseExternalPlayback();
                         return std::nullopt;
                     });
    const auto result = selectTidalAndWait (world, "1", "Song", "");
    EXPECT_EQ (result, text::changed);
}

TEST (SelectJob, AFullCommandPoolIsBusyAtOnceButStillBumpsTheGeneration)
{
    PlayersWorld world;
    // Every command slot is held, so the selection answers busy synchronously on the test thread.
    // The generation is bumped even though no job runs.
    auto latch = world.fillCommandPool (*world.sessions().add ("TIDAL.exe"));
    Answer<juce::String> refused;
    world.players.selectTidalTrack ("1", "Song", "", refused.callback());
    ASSERT_TRUE (refused.arrived());
    EXPECT_EQ (refused.thread, std::this_thread::get_id());
    EXPECT_EQ (refused.get(), text::busy);
    EXPECT_EQ (world.players.selectionGeneration(), 1);
    latch->open();
}

TEST (SelectJob, AWorkerThatCannotStartAnswersBusy)
{
    PlayersWorld world;
    // The worker cannot join its apartment, so the task's second function answers busy in place of
    // running the job, and the slot is freed.
    world.runtime().failApartmentJoins (1);
    const auto result = selectTidalAndWait (world, "1", "Song", "");
    EXPECT_EQ (result, text::busy);
    EXPECT_EQ (world.context()->mediaCommandInFlight.load(), 0);
}
