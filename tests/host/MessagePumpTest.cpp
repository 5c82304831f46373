#include "host/EditorWindow.h"
#include "host/MessagePump.h"

#include "tests/support/EnvironmentGuard.h"
#include "tests/support/PrivateXServer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>

// Last: its macros (None, Bool, ...) would clash with the headers above.
#include <X11/Xlib.h>

namespace
{
// Ends the program when the pump has not come back in time, so a pump that
// waits for ever fails its test instead of hanging it.
class Watchdog
{
public:
    explicit Watchdog (std::chrono::seconds limit)
        : thread ([this, limit] {
              std::unique_lock lock (mutex);
              if (! done.wait_for (lock, limit, [this] { return finished; }))
              {
                  std::cerr << "the message pump did not return" << std::endl;
                  std::_Exit (1);
              }
          })
    {
    }

    ~Watchdog()
    {
        {
            const std::lock_guard lock (mutex);
            finished = true;
        }
        done.notify_one();
        thread.join();
    }

private:
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread thread;
};

long voluntarySwitchesOfThisThread()
{
    rusage usage {};
    ::getrusage (RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

class CountingTimer final : public juce::Timer
{
public:
    void timerCallback() override { ++ticks; }
    int ticks = 0;
};

// Posts a message each time the one before has been delivered, until stopped.
class PingPong
{
public:
    PingPong()
        : thread ([this] {
              while (! stop)
              {
                  const auto sent = delivered.load();
                  juce::MessageManager::callAsync ([this] { ++delivered; });
                  while (! stop && delivered.load() == sent)
                      std::this_thread::yield();
              }
          })
    {
    }

    ~PingPong()
    {
        stop = true;
        thread.join();
    }

    std::atomic<int> delivered { 0 };

private:
    std::atomic<bool> stop { false };
    std::thread thread;
};

class MessagePump : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
};

TEST_F (MessagePump, ReturnsWhenItsTimeIsUpThoughNothingHappens)
{
    const Watchdog watchdog (std::chrono::seconds (60));
    pluginhost::pumpMessages (200);
    pluginhost::pumpMessages (0);
    SUCCEED();
}

TEST_F (MessagePump, SleepsUntilThereIsWorkInsteadOfWakingEveryMillisecond)
{
    const Watchdog watchdog (std::chrono::seconds (60));
    pluginhost::pumpMessages (20); // the timer thread is started
    const auto before = voluntarySwitchesOfThisThread();
    pluginhost::pumpMessages (500);
    EXPECT_LT (voluntarySwitchesOfThisThread() - before, 20);
}

TEST_F (MessagePump, RunsTimersAndOtherThreadsMessagesWhileItWaits)
{
    const Watchdog watchdog (std::chrono::seconds (60));
    CountingTimer timer;
    timer.startTimer (20);
    {
        PingPong messages;
        pluginhost::pumpMessages (300);
        EXPECT_GE (messages.delivered.load(), 10);
    }
    timer.stopTimer();
    EXPECT_GE (timer.ticks, 5);
}

// Counts the moves the window system reports for a window on screen.
class MoveCounter final : public juce::Component
{
public:
    void moved() override { ++moves; }
    std::atomic<int> moves { 0 };
};

// Another X client moves the window each time its last move has been seen.
class WindowMover
{
public:
    WindowMover (const std::string& display, ::Window window, const std::atomic<int>& moves)
        : thread ([this, display, window, &moves] {
              auto* connection = XOpenDisplay (display.c_str());
              if (connection == nullptr)
                  return;
              for (int x = 100; ! stop; ++x)
              {
                  const auto seen = moves.load();
                  XMoveWindow (connection, window, x, 10);
                  XFlush (connection);
                  while (! stop && moves.load() == seen)
                      std::this_thread::yield();
              }
              XCloseDisplay (connection);
          })
    {
    }

    ~WindowMover()
    {
        stop = true;
        thread.join();
    }

private:
    std::atomic<bool> stop { false };
    std::thread thread;
};

// One X server for the whole program: the window system's connection, once
// made, outlives a test.
const PrivateXServer& sharedXServer()
{
    static const PrivateXServer server;
    return server;
}

// Each case's world: the shared server as its display, JUCE, and a watchdog
// for a pump that never returns.
class OnAnXServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (sharedXServer().running());
        environment.set ("DISPLAY", sharedXServer().display);
        juce.emplace();
        watchdog.emplace (std::chrono::seconds (60));
        pluginhost::makeWindowManagerAtoms();
    }

    testsupport::EnvironmentGuard environment;
    std::optional<juce::ScopedJuceInitialiser_GUI> juce;
    std::optional<Watchdog> watchdog;
};

TEST_F (OnAnXServer, TheMessagePumpHandsOnTheWindowSystemsEventsWhileItWaits)
{
    MoveCounter window;
    window.setBounds (10, 10, 200, 100);
    window.addToDesktop (0);
    window.setVisible (true);
    pluginhost::pumpMessages (200);
    ASSERT_NE (window.getPeer(), nullptr);
    const auto handle = (::Window) reinterpret_cast<uintptr_t> (window.getPeer()->getNativeHandle());
    const auto movesBefore = window.moves.load();
    {
        const WindowMover mover (sharedXServer().display, handle, window.moves);
        pluginhost::pumpMessages (500);
    }
    EXPECT_GE (window.moves.load() - movesBefore, 10);
}

// Counts its paints; fills itself so there is something to draw.
class PaintCounter final : public juce::Component
{
public:
    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colours::darkgrey);
        ++paints;
    }
    int paints = 0;
};

// Pumps in short slices until the condition holds (the watchdog ends a wait
// that never does).
template <typename Condition>
void pumpUntil (Condition condition)
{
    while (! condition())
        pluginhost::pumpMessages (10);
}

// A window whose display-rate timer would tick for ever keeps the message
// thread awake; one that only ticks while it has work lets it sleep, and must
// still paint what is invalidated and call vblank listeners added later.
TEST_F (OnAnXServer, AWindowLetsTheMessageThreadSleepOnceQuietYetStillPaintsAndCallsVBlankListeners)
{
    PaintCounter window;
    window.setBounds (10, 10, 200, 100);
    window.addToDesktop (0);
    window.setVisible (true);
    pumpUntil ([&] { return window.paints > 0; });
    // Whatever the first paint left to finish (its shared-memory image) is done.
    pluginhost::pumpMessages (200);

    const auto before = voluntarySwitchesOfThisThread();
    pluginhost::pumpMessages (500);
    EXPECT_LT (voluntarySwitchesOfThisThread() - before, 20) << "the quiet window woke the message thread";

    const auto paints = window.paints;
    window.repaint();
    pumpUntil ([&] { return window.paints > paints; });

    pluginhost::pumpMessages (300);
    int calls = 0;
    const juce::VBlankAttachment attachment (&window, [&calls] { ++calls; });
    pumpUntil ([&] { return calls >= 3; });
}
} // namespace
