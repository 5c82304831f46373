/*
 * Tests that restoring a saved state into the plug-in, under a host that holds a lock during the
 * restore, neither deadlocks nor reports restarts from inside the host's call. The fixture points
 * the XDG folders and TMPDIR at fresh owner-only folders, and points the session bus at a socket
 * path under the temporary folder. Each test loads the built bundle and activates it at 48000 Hz
 * with 512-sample blocks. It then edits one control in the plug-in's own saved state with
 * withControl, restores that state, and polls the host's recorded restarts.
 */
#include "host/LockingVst3Host.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/EnvironmentGuard.h"
#include "tests/support/Eventually.h"
#include "tests/support/TemporaryFolder.h"

#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>

namespace
{
// Latency in samples expected once the preview is on at the 48000 Hz rate both tests activate
// with.
constexpr uint32_t previewLatencyAt48k = 12288;

// The plug-in on the real Linux platform, with private folders and no bus.
class LockingHostRestoreTest : public ::testing::Test
{
protected:
    LockingHostRestoreTest()
    {
        for (const auto* variable : { "XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "TMPDIR" })
        {
            const auto path = folder.path() / variable;
            std::filesystem::create_directories (path);
            // Owner-only access (0700), as the XDG base directory rules demand of XDG_RUNTIME_DIR.
            std::filesystem::permissions (path, std::filesystem::perms::owner_all);
            environment.set (variable, path.string());
        }
        environment.set ("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (folder.path() / "no-bus").string());
    }

    // The plug-in's own saved state with one control's value replaced.
    static std::vector<char> withControl (std::vector<char> state, const std::string& id, const std::string& from,
                                          const std::string& to)
    {
        const auto text = "id=\"" + id + "\" value=\"" + from + "\"";
        const auto replacement = "id=\"" + id + "\" value=\"" + to + "\"";
        // The state is searched as raw bytes for the exact attribute text, e.g.
        // id="previewEnabled" value="0.0".
        const auto at = std::search (state.begin(), state.end(), text.begin(), text.end());
        EXPECT_NE (at, state.end()) << "no " << text << " in the saved state";
        EXPECT_EQ (from.size(), to.size());
        // Writing only equal-length text in place keeps the state's size unchanged; a missing
        // match or a length mismatch fails the expectation and returns the state as it was.
        if (at != state.end() && from.size() == to.size())
            std::copy (replacement.begin(), replacement.end(), at);
        return state;
    }

    static bool any (const std::vector<standin::Restart>& restarts, int32_t flag)
    {
        // True when at least one recorded restart carries any bit of flag.
        return std::any_of (restarts.begin(), restarts.end(), [flag] (const auto& r) { return (r.flags & flag) != 0; });
    }

    testsupport::TemporaryFolder folder;
    testsupport::EnvironmentGuard environment;
    // A restart that waits this long for the host's lock has met a deadlock.
    standin::LockingVst3Host host { std::chrono::seconds (10) };
};

TEST_F (LockingHostRestoreTest, ARestoreThatTurnsThePreviewOnNeitherDeadlocksNorRestartsInsideTheHostsCall)
{
    // An empty string from load means the bundle loaded without error.
    ASSERT_EQ (host.load (testsupport::builtPath ("DUOFLECT_VST3_BUNDLE")), "");
    ASSERT_TRUE (host.activate (48000.0, 512));
    ASSERT_EQ (host.latencySamples(), 0u);
    const auto previewOn = withControl (host.saveState(), "previewEnabled", "0.0", "1.0");

    // The plug-in's timer changes its latency while the host still holds its lock.
    std::atomic<bool> latencyChangedInsideRestore { false };
    const auto restored = host.restoreState (previewOn, [&] {
        // The callback's result is kept in an atomic so the check after restoreState reads what
        // was seen while the lock was held.
        latencyChangedInsideRestore = testsupport::eventually ([&] { return host.latencySamples() == previewLatencyAt48k; });
    });

    EXPECT_TRUE (restored);
    EXPECT_TRUE (latencyChangedInsideRestore);
    // The host hears of the new latency and the new values once the restore is over.
    EXPECT_TRUE (testsupport::eventually ([&] {
        const auto restarts = host.restarts();
        return any (restarts, Steinberg::Vst::kLatencyChanged) && any (restarts, Steinberg::Vst::kParamValuesChanged);
    }));
    for (const auto& restart : host.restarts())
    {
        EXPECT_FALSE (restart.deadlocked) << "flags " << restart.flags;
        EXPECT_FALSE (restart.insideHostCall) << "flags " << restart.flags;
    }
    // The latency set during the restore must still be in force after the restarts are handled.
    EXPECT_EQ (host.latencySamples(), previewLatencyAt48k);
}

TEST_F (LockingHostRestoreTest, RestoringAStateThatChangesNoLatencyStillTellsTheHostAfterwards)
{
    ASSERT_EQ (host.load (testsupport::builtPath ("DUOFLECT_VST3_BUNDLE")), "");
    ASSERT_TRUE (host.activate (48000.0, 512));
    // Both values are three characters, as withControl needs, so the restored state differs only
    // in the preset.
    const auto otherPreset = withControl (host.saveState(), "previewPreset", "6.0", "3.0");

    EXPECT_TRUE (host.restoreState (otherPreset));

    EXPECT_TRUE (testsupport::eventually ([&] { return any (host.restarts(), Steinberg::Vst::kParamValuesChanged); }));
    for (const auto& restart : host.restarts())
    {
        EXPECT_FALSE (restart.deadlocked) << "flags " << restart.flags;
        EXPECT_FALSE (restart.insideHostCall) << "flags " << restart.flags;
    }
    // The preset change leaves the preview off, so latency stays zero even though parameter values
    // changed.
    EXPECT_EQ (host.latencySamples(), 0u);
}
} // namespace
