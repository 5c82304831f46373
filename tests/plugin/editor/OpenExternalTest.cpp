/*
 * Checks that openExternal on the Linux desktop services passes a link containing $(...) and
 * backtick commands to the first xdg-open in PATH as one argument, so neither command substitution
 * runs.
 */
#include "plugin/editor/DesktopServices.h"

#include "tests/plugin/processor/TempFolder.h"
#include "tests/support/EnvironmentGuard.h"

#include <gtest/gtest.h>

namespace
{
// A page link holding shell syntax reaches xdg-open as one argument and runs
// nothing. The xdg-open found first in PATH is a stand-in that records its
// arguments.
TEST (OpenExternal, ShellSyntaxInALinkRunsNothing)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    TempFolder temp;
    const auto bin = temp.child ("bin");
    ASSERT_TRUE (bin.createDirectory());
    const auto recorded = temp.child ("arguments.txt");
    const auto standIn = bin.getChildFile ("xdg-open");
    // The script writes its argument count and first argument to a .part file and then renames it,
    // so the poll below never reads a half-written record.
    ASSERT_TRUE (standIn.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" + recorded.getFullPathName() + ".part'\n"
                                          "mv '" + recorded.getFullPathName() + ".part' '" + recorded.getFullPathName() + "'\n",
                                          false, false, nullptr));
    ASSERT_TRUE (standIn.setExecutePermission (true));

    testsupport::EnvironmentGuard environment;
    environment.set ("PATH", bin.getFullPathName().toStdString() + ":" + std::string (std::getenv ("PATH")));

    const auto pwned = temp.child ("pwned");
    const juce::String link = "https://example.org/$(touch " + pwned.getFullPathName() + ")`touch " + pwned.getFullPathName() + "`";
    makeLinuxDesktopServices()->openExternal (link);

    // openExternal may return before the script has run, so this polls for up to 500 × 10 ms,
    // about five seconds.
    for (int i = 0; i < 500 && ! recorded.existsAsFile(); ++i)
        juce::Thread::sleep (10);
    ASSERT_TRUE (recorded.existsAsFile());
    EXPECT_EQ (recorded.loadFileAsString(), "1\n" + link + "\n");
    EXPECT_FALSE (pwned.exists());
}
} // namespace
