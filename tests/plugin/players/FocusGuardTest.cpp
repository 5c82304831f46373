/*
 * These tests cover `FocusGuard`, which arms only when our window is in front and takes a lock on
 * the simulated desktop. While armed, a poll that finds the target program's window in front hands
 * the foreground back to our window. Any sign that the user is acting disarms it and unlocks. The
 * desktop records every call in order, and the tests compare those lists. `FocusGuardThread` runs
 * such a guard on a simulated clock with a timing table, and opening a video in the background
 * uses the same guard.
 */
#include "PlayersWorld.h"

#include "plugin/players/FocusGuard.h"

using players::FocusGuard;
namespace vk = platform::virtualKey;

namespace
{
struct GuardWorld : PlayersWorld
{
    // Our window is made first and stays in front, so a guard built on it at once is armed.
    platform::WindowId ours = desktop().addOwnWindow();
    platform::WindowId spotify = addAppWindow ("C:\\Spotify\\Spotify.exe");
    platform::WindowId other = addAppWindow ("C:\\Other\\notes.exe");

    // This is the text the simulated desktop records for a foreground change.
    std::string foregroundTo (platform::WindowId w) { return "foreground " + std::to_string (w); }
};
} // namespace

TEST (FocusGuard, ArmsOnlyOnOurWindowInFront)
{
    GuardWorld world;
    {
        // A guard on a window that is not ours, or on ours while it is not in front, stays
        // unarmed. Polling it makes no desktop calls and leaves the guard counter at 0.
        FocusGuard notOurs (*world.context(), world.spotify, "spotify.exe", false);
        EXPECT_FALSE (notOurs.isArmed());
    }
    world.desktop().bringToFront (world.other);
    {
        FocusGuard notInFront (*world.context(), world.ours, "spotify.exe", false);
        EXPECT_FALSE (notInFront.isArmed());
        world.desktop().bringToFront (world.spotify);
        notInFront.poll (true);
    }
    EXPECT_TRUE (world.desktop().calls().empty());
    EXPECT_EQ (world.context()->focusGuardCounter.load(), 0);
}

TEST (FocusGuard, GivesTheForegroundBackWhileTheTargetTakesIt)
{
    for (const bool attachRefused : { false, true })
    {
        GuardWorld world;
        world.desktop().refuseAttachThreadInput (attachRefused);
        FocusGuard guard (*world.context(), world.ours, "spotify.exe", false);
        ASSERT_TRUE (guard.isArmed());
        world.desktop().bringToFront (world.spotify);
        guard.poll (true);
        EXPECT_TRUE (guard.isArmed());
        EXPECT_EQ (world.desktop().foreground(), world.ours);
        // If attaching thread input is refused, the foreground is still handed back, just without
        // the attach and detach around it.
        const auto expected = attachRefused ? std::vector<std::string> { "lock", world.foregroundTo (world.ours) }
                                            : std::vector<std::string> { "lock", "attach", world.foregroundTo (world.ours), "detach" };
        EXPECT_EQ (world.desktop().calls(), expected);
    }
}

TEST (FocusGuard, GivesUpWhenTheUserActs)
{
    struct Case
    {
        const char* name;
        bool ignoreKeyboard;
        std::function<void (GuardWorld&)> act;
        bool keepsGuarding;
    };
    // With `ignoreKeyboard` true, only general input such as typing is ignored. Alt, a new click
    // and either Windows key still end the guard. Another window in front or our window gone ends
    // it as well.
    const std::vector<Case> cases {
        { "alt held", false, [] (GuardWorld& w) { w.desktop().pressKey (vk::alt); }, false },
        { "alt held, seek guard", true, [] (GuardWorld& w) { w.desktop().pressKey (vk::alt); }, false },
        { "typing", false, [] (GuardWorld& w) { w.desktop().userInput(); }, false },
        { "typing, seek guard", true, [] (GuardWorld& w) { w.desktop().userInput(); }, true },
        { "new click, seek guard", true, [] (GuardWorld& w) { w.desktop().pressKey (vk::leftButton); }, false },
        { "windows key, seek guard", true, [] (GuardWorld& w) { w.desktop().pressKey (vk::leftWindows); }, false },
        { "windows key", false, [] (GuardWorld& w) { w.desktop().pressKey (vk::rightWindows); }, false }, // it is input too
        { "third window", false, [] (GuardWorld& w) { w.desktop().bringToFront (w.other); }, false },
        { "our window gone", false, [] (GuardWorld& w) { w.desktop().destroyWindow (w.ours); }, false },
        { "nothing", false, [] (GuardWorld&) {}, true },
    };
    for (const auto& c : cases)
    {
        GuardWorld world;
        FocusGuard guard (*world.context(), world.ours, "spotify.exe", c.ignoreKeyboard);
        world.desktop().bringToFront (world.spotify);
        c.act (world);
        guard.poll (true);
        EXPECT_EQ (guard.isArmed(), c.keepsGuarding) << c.name;
        // Giving up unlocks exactly once. The foreground is handed back only while guarding goes
        // on and our window still exists.
        EXPECT_EQ (world.desktop().countOf ("unlock"), c.keepsGuarding ? 0 : 1) << c.name;
        const bool restored = world.desktop().countOf (world.foregroundTo (world.ours)) == 1;
        EXPECT_EQ (restored, c.keepsGuarding && world.desktop().isWindow (world.ours)) << c.name;
    }
}

TEST (FocusGuard, InputInOurOwnWindowAndAButtonAlreadyHeldDoNotCount)
{
    GuardWorld world;
    // A button that is already held when the guard is built is not counted as a new click.
    world.desktop().pressKey (vk::leftButton);
    FocusGuard seekGuard (*world.context(), world.ours, "applemusic", true);
    seekGuard.poll (true);
    EXPECT_TRUE (seekGuard.isArmed());

    GuardWorld other;
    FocusGuard spotifyGuard (*other.context(), other.ours, "spotify.exe", false);
    // Input made while our own window is in front is not treated as the user acting.
    other.desktop().userInput(); // typed while our window is in front
    spotifyGuard.poll (true);
    other.desktop().bringToFront (other.spotify);
    spotifyGuard.poll (true);
    EXPECT_TRUE (spotifyGuard.isArmed());
}

TEST (FocusGuard, ANewerGuardTakesTheLockOverAndTheOlderLeavesItAlone)
{
    GuardWorld world;
    FocusGuard first (*world.context(), world.ours, "spotify.exe", false);
    // Each guard takes its own lock. The first one's poll sees a newer guard and disarms without
    // unlocking, so only the second's `disarm` unlocks.
    FocusGuard second (*world.context(), world.ours, "browser", false);
    first.poll (true);
    EXPECT_FALSE (first.isArmed());
    EXPECT_TRUE (second.isArmed());
    second.disarm();
    EXPECT_EQ (world.desktop().calls(), (std::vector<std::string> { "lock", "lock", "unlock" }));
}

TEST (FocusGuard, TargetKindsMatchTheirPrograms)
{
    // Some target kinds match several program names, while a program name matches only itself,
    // ".exe" included.
    EXPECT_TRUE (FocusGuard::windowBelongsToTarget ("applemusic", "applemusicwin.exe"));
    EXPECT_TRUE (FocusGuard::windowBelongsToTarget ("applemusic", "applemusic.exe"));
    EXPECT_TRUE (FocusGuard::windowBelongsToTarget ("browser", "arc.exe"));
    EXPECT_FALSE (FocusGuard::windowBelongsToTarget ("browser", "spotify.exe"));
    EXPECT_TRUE (FocusGuard::windowBelongsToTarget ("spotify.exe", "spotify.exe"));
    EXPECT_FALSE (FocusGuard::windowBelongsToTarget ("spotify.exe", "spotify"));
}

TEST (FocusGuardThread, EndsAsItsTimingSays)
{
    // Stops fall between polls, so the poll that sees one is known.
    struct Case
    {
        const char* name;
        players::FocusGuardTiming timing;
        int stopAtMs;
        double lastPollMs;
    };
    // The first timing ignores a stop until its last poll at 8 s. The second ends at the first
    // poll after the stop, at 1080 ms. Left alone, the second ends by itself after its poll at 5
    // s. The clock always ends at the later of the last poll and the stop.
    for (const auto& c : { Case { "spotify stopped at 1 s", players::spotifyGuardTiming, 1010, 8000.0 },
                           Case { "seek stopped at 1 s", players::appleMusicGuardTiming, 1002, 1080.0 },
                           Case { "seek never stopped", players::appleMusicGuardTiming, 6002, 5000.0 } })
    {
        GuardWorld world;
        auto& runtime = world.runtime();
        // `takePart` puts this thread on the simulated clock, so `sleepMs` and the worker's polls
        // advance the same virtual time.
        runtime.takePart();
        const auto start = runtime.nowMs();
        std::atomic<double> lastPollMs { -1.0 };
        players::FocusGuardThread guard (world.context(), world.ours, "applemusic", [&]
                                         {
                                             // The poll records its time and returns true, so only
                                             // the timing or a stop ends the thread.
                                             lastPollMs = runtime.nowMs() - start;
                                             return true;
                                         },
                                         c.timing);
        runtime.sleepMs (c.stopAtMs);
        guard.stop();
        EXPECT_EQ (lastPollMs.load(), c.lastPollMs) << c.name;
        EXPECT_EQ (runtime.nowMs() - start, std::max (c.lastPollMs, static_cast<double> (c.stopAtMs))) << c.name;
        EXPECT_EQ (world.desktop().countOf ("unlock"), 1) << c.name;
    }
}

TEST (FocusGuardThread, ASelectionChangeEndsItAtTheNextPoll)
{
    GuardWorld world;
    world.runtime().takePart();
    const auto generation = world.players.bumpSelectionGeneration();
    auto context = world.context();
    const auto start = world.runtime().nowMs();
    players::FocusGuardThread guard (
        world.context(), world.ours, "spotify.exe", [context, generation] { return context->isCurrentSelection (generation); },
        players::spotifyGuardTiming);
    world.runtime().sleepMs (110);
    world.players.bumpSelectionGeneration();
    guard.stop();
    EXPECT_EQ (world.runtime().nowMs() - start, 125.0); // the next 25 ms poll, long before the 8 s minimum
}

TEST (BackgroundOpening, OpensOnlyVideoPagesPausesEverythingAndKeepsOurWindowInFront)
{
    struct Case
    {
        const char* link;
        bool opens;
    };
    for (const auto& c : { Case { "https://www.youtube.com/watch?v=dQw4w9WgXcQ", true },
                           Case { "https://www.youtube.com/results?search_query=song+artist", true },
                           Case { "https://www.youtube.com/shorts/x", false }, Case { "http://www.youtube.com/watch?v=x", false },
                           Case { "https://youtube.com/watch?v=x", false }, Case { "https://WWW.YOUTUBE.COM/watch?v=x", false },
                           Case { "https://www.youtube.com/watch?v=x\"y", false },
                           Case { "https://www.youtube.com/watch?v=x y", false } })
    {
        GuardWorld world;
        auto session = world.sessions().add ("Spotify.exe");
        session->setStatus (platform::MediaPlaybackStatus::playing);
        const auto browser = world.addAppWindow ("C:\\Chrome\\chrome.exe");
        // The shell handler acts as the browser, taking the foreground when the link opens. This
        // lets the check see our window taken back into front.
        world.desktop().setShellHandler ([&] (const std::string&, platform::ShowCommand)
                                         {
                                             world.desktop().bringToFront (browser);
                                             return 42;
                                         });
        world.players.openYouTubeVideoInBackground (c.link);
        world.settle();
        EXPECT_EQ (world.players.selectionGeneration(), c.opens ? 1 : 0) << c.link;
        EXPECT_EQ (world.desktop().callsStartingWith ("open ").size(), c.opens ? 1u : 0u) << c.link;
        if (c.opens)
        {
            // The recorded open ends with show command 4, the playing session is paused once, our
            // window ends in front, and the lock is released once.
            EXPECT_EQ (world.desktop().callsStartingWith ("open ").front(), "open " + std::string (c.link) + " 4");
            EXPECT_EQ (session->countOf ("pause"), 1);
            EXPECT_EQ (world.desktop().foreground(), world.ours);
            EXPECT_EQ (world.desktop().countOf ("unlock"), 1);
        }
    }
}

TEST (BackgroundOpening, ANewSelectionStopsThePolling)
{
    GuardWorld world;
    world.runtime().takePart();
    world.desktop().setShellHandler ([&] (const std::string&, platform::ShowCommand) { return 42; });
    world.players.openYouTubeVideoInBackground ("https://www.youtube.com/watch?v=abc");
    world.runtime().sleepMs (210);
    // Opening the link bumps the selection generation itself, so this second bump is what ends the
    // polling.
    world.players.bumpSelectionGeneration();
    world.settle();
    EXPECT_EQ (world.runtime().nowMs(), 225.0); // the next 25 ms poll, not the 8 s of all 320
}
