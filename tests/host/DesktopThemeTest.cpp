// JUCE's windowing on an X server that runs no settings manager, as a bare
// window manager leaves it: the desktop theme is then asked of gsettings, a
// program JUCE starts and waits for. Starting the windowing must not wait for
// it; the theme is asked for when someone wants it.
#include "tests/support/EnvironmentGuard.h"
#include "tests/support/PrivateXServer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <filesystem>

namespace
{
std::atomic<int> forks { 0 };

void countFork()
{
    forks.fetch_add (1);
}

TEST (DesktopTheme, IsAskedOfGsettingsOnlyWhenWanted)
{
    if (! std::filesystem::exists ("/usr/bin/gsettings"))
        GTEST_SKIP() << "no /usr/bin/gsettings: JUCE would start no program either way";
    const PrivateXServer display;
    ASSERT_TRUE (display.running());
    testsupport::EnvironmentGuard environment;
    environment.set ("DISPLAY", display.display);
    // The settings store gsettings reads is its own, with the default theme.
    environment.set ("GSETTINGS_BACKEND", "memory");
    ASSERT_EQ (pthread_atfork (countFork, nullptr, nullptr), 0);

    const juce::ScopedJuceInitialiser_GUI juce;
    auto& desktop = juce::Desktop::getInstance();
    ASSERT_NE (desktop.getDisplays().getPrimaryDisplay(), nullptr) << "the windowing did not start";
    EXPECT_EQ (forks.load(), 0) << "starting the windowing ran a program";

    EXPECT_FALSE (desktop.isDarkModeActive()) << "the default theme is light";
    EXPECT_EQ (forks.load(), 1) << "asked for, the theme comes from gsettings";
}
} // namespace
