/*
 * Tests HelperLink and the helper lookup functions on a simulated platform whose local app data
 * and common files folders point at temp folders. installAt puts a program file at the expected
 * subpath, and starts() counts the start requests the simulated process layer received. The tests
 * cover the order and deduplication of candidate paths, skipping a directory at the program's
 * path, when a launch is made or retried, how heartbeat age decides liveness, and what mapping the
 * shared section writes. They also cover remapping after the section's name disappears, while the
 * old view stays mapped.
 */
#include "plugin/processor/HelperLink.h"

#include "platform/sim/SimPlatform.h"
#include "shared/SharedField.h"
#include "tests/plugin/processor/TempFolder.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
using platform::KnownFolder;

class HelperLinkTest : public ::testing::Test
{
protected:
    HelperLinkTest()
    {
        sim->folders().set (KnownFolder::localAppData, local.path());
        sim->folders().set (KnownFolder::commonFiles, common.path());
    }

    // Writing any file at the expected path is enough for it to count as installed, unlike the
    // directory in AFolderNamedLikeTheProgramIsSkipped.
    static juce::File installAt (const TempFolder& base)
    {
        auto program = base.child ("Quorvale Ruvezud").getChildFile (helperExecutableName);
        program.getParentDirectory().createDirectory();
        program.replaceWithText ("#!/bin/sh\n");
        return program;
    }

    std::size_t starts() { return sim->processes().startRequests().size(); }

    TempFolder local, common;
    std::shared_ptr<platform::sim::SimPlatform> sim = std::make_shared<platform::sim::SimPlatform>();
    ProcessorEnvironment environment { sim, nullptr };
    HelperLink link { environment };
};

TEST_F (HelperLinkTest, CandidatesAreLocalAppDataThenCommonFiles)
{
    const auto candidates = helperExecutableCandidates (sim->folders());
    ASSERT_EQ (candidates.size(), 2);
    EXPECT_EQ (candidates[0], local.child ("Quorvale Ruvezud/Quorvale Ruvezud Audio Helper").getFullPathName());
    EXPECT_EQ (candidates[1], common.child ("Quorvale Ruvezud/Quorvale Ruvezud Audio Helper").getFullPathName());
}

TEST_F (HelperLinkTest, AnUnknownFolderGivesNoCandidate)
{
    sim->folders().setUnknown (KnownFolder::localAppData);
    auto candidates = helperExecutableCandidates (sim->folders());
    ASSERT_EQ (candidates.size(), 1);
    EXPECT_TRUE (candidates[0].startsWith (common.file().getFullPathName()));

    sim->folders().setUnknown (KnownFolder::commonFiles);
    EXPECT_TRUE (helperExecutableCandidates (sim->folders()).isEmpty());
}

TEST_F (HelperLinkTest, TheSameFolderInAnotherLetterCaseIsListedOnce)
{
    sim->folders().set (KnownFolder::localAppData, "/opt/Shared/Programs");
    sim->folders().set (KnownFolder::commonFiles, "/OPT/shared/programs");
    // The two paths differ only in letter case, and they give one candidate, so the comparison
    // ignores case.
    EXPECT_EQ (helperExecutableCandidates (sim->folders()).size(), 1);
}

TEST_F (HelperLinkTest, AFolderNamedLikeTheProgramIsSkipped)
{
    // A directory at the program's path is not an install; the search moves on and returns the
    // common files copy once there is one.
    ASSERT_TRUE (local.child ("Quorvale Ruvezud").getChildFile (helperExecutableName).createDirectory());
    EXPECT_EQ (findHelperExecutable (sim->folders()), juce::String());
    const auto installed = installAt (common);
    EXPECT_EQ (findHelperExecutable (sim->folders()), installed.getFullPathName());
}

TEST_F (HelperLinkTest, NothingIsLaunchedWithoutAnInstalledProgramOrKnownFolder)
{
    sim->clock().setMillisecondCounter (777);
    link.launchHelper();
    EXPECT_EQ (starts(), 0u);
    EXPECT_EQ (link.lastLaunchMs, 777u); // the attempt still counts for the back-off

    installAt (local);
    // With both folders unknown there is no candidate, so even the installed file is not started.
    sim->folders().setUnknown (KnownFolder::localAppData);
    sim->folders().setUnknown (KnownFolder::commonFiles);
    link.launchHelper();
    EXPECT_EQ (starts(), 0u);
}

TEST_F (HelperLinkTest, StartsTheFirstInstalledProgramWithoutArguments)
{
    installAt (common);
    // Installed in both places, the local app data copy is started because it is the first
    // candidate.
    const auto preferred = installAt (local);
    link.launchHelper();
    ASSERT_EQ (starts(), 1u);
    EXPECT_EQ (sim->processes().startRequests()[0].program, preferred.getFullPathName().toStdString());
}

TEST_F (HelperLinkTest, NoSecondStartWhileTheLastChildRuns)
{
    installAt (local);
    link.launchHelper();
    // The second call makes no request while the first child still runs; ending that child lets
    // the next call start another.
    link.launchHelper();
    EXPECT_EQ (starts(), 1u);
    sim->processes().endStartedProgram (0);
    link.launchHelper();
    EXPECT_EQ (starts(), 2u);
}

TEST_F (HelperLinkTest, AFailedStartIsRetriedNextTime)
{
    installAt (local);
    // A failed start does not hold back the next call: two calls at the same instant make two
    // requests.
    sim->processes().setStartHandler ([] (const std::filesystem::path&) { return false; });
    link.launchHelper();
    link.launchHelper();
    EXPECT_EQ (starts(), 2u);
}

TEST_F (HelperLinkTest, HeartbeatAgeDecidesWhetherTheHelperLives)
{
    EXPECT_FALSE (link.isHelperAlive()); // no section
    ASSERT_TRUE (link.mapSection());
    auto& heartbeat = link.section->helperHeartbeatMs;
    const auto now = sim->clock().wholeSecondMs();

    // A heartbeat is alive while it is less than 5000 ms old: now - 4999 lives and now - 5000 does
    // not. A stamp in the future counts as alive. Zero and the two lowest int64 values, whose age
    // from now would not fit in an int64, read as dead.
    const std::pair<int64_t, bool> cases[] = { { 0, false },           { now, true },         { now - 4999, true },
                                               { now - 5000, false },  { now + 60000, true }, { now - 100000, false },
                                               { std::numeric_limits<int64_t>::min(), false },
                                               { std::numeric_limits<int64_t>::min() + 1, false } };
    for (const auto& [value, alive] : cases)
    {
        shared::storeShared (heartbeat, value);
        EXPECT_EQ (link.isHelperAlive(), alive) << "heartbeat " << now - value << " ms old";
    }
}

TEST_F (HelperLinkTest, MappingAnnouncesTheInstanceAndStartsAnAbsentHelperAtOnce)
{
    installAt (local);
    sim->processes().setCurrentProcessId (4242);
    ASSERT_TRUE (link.mapSection());
    // After a successful mapping the audio-side view and section refer to the same memory.
    EXPECT_EQ (link.audioSection.get(), link.section);
    EXPECT_EQ (link.section->hostProcessId, 4242u);
    EXPECT_EQ (link.section->pluginHeartbeatMs, sim->clock().wholeSecondMs());
    EXPECT_EQ (link.section->integratedResetRequest, 1u);
    EXPECT_EQ (link.section->spectrumResetRequest, 1u);
    EXPECT_EQ (link.section->measurement.resetCounter, 1u);
    // With no live helper, mapping starts one at once and sets the back-off to its initial value.
    EXPECT_EQ (starts(), 1u);
    EXPECT_EQ (link.launchBackoffMs, HelperLink::initialBackoffMs);
}

TEST_F (HelperLinkTest, ALiveHelperIsNotStartedAgainWhenAnotherInstanceMaps)
{
    installAt (local);
    ASSERT_TRUE (link.mapSection());
    // A fresh heartbeat makes the helper count as alive, so the second instance maps without a
    // start. Its mapping raises the reset request from 1 to 2.
    shared::storeShared (link.section->helperHeartbeatMs, sim->clock().wholeSecondMs());

    HelperLink second (environment);
    ASSERT_TRUE (second.mapSection());
    EXPECT_EQ (starts(), 1u);
    EXPECT_EQ (second.section->integratedResetRequest, 2u); // each instance restarts B's measurements
}

TEST_F (HelperLinkTest, AFailedMappingIsRetriedOnTheNextCall)
{
    sim->sections().setFailing (shared::referenceMeterSectionName, true);
    EXPECT_FALSE (link.mapSection());
    // A failed mapping leaves section null, and nothing stops the next call from trying again.
    EXPECT_EQ (link.section, nullptr);
    sim->sections().setFailing (shared::referenceMeterSectionName, false);
    EXPECT_TRUE (link.mapSection());
}

TEST_F (HelperLinkTest, ASectionWhoseNameWasTakenAwayIsStartedAnewOnTheNextTick)
{
    installAt (local);
    ASSERT_TRUE (link.mapSection());
    shared::storeShared (link.section->helperHeartbeatMs, sim->clock().wholeSecondMs());
    auto* deleted = link.section;
    // While the name exists and the helper's heartbeat is fresh, keepHelperRunning keeps the same
    // section.
    link.keepHelperRunning();
    EXPECT_EQ (link.section, deleted); // nothing changed: no new section

    sim->sections().removeName (shared::referenceMeterSectionName);
    sim->sections().setFailing (shared::referenceMeterSectionName, true);
    link.keepHelperRunning();
    EXPECT_EQ (link.section, deleted); // kept until a new one can be made

    sim->sections().setFailing (shared::referenceMeterSectionName, false);
    link.keepHelperRunning();
    ASSERT_NE (link.section, deleted);
    EXPECT_EQ (link.audioSection.get(), link.section);
    EXPECT_EQ (link.section->integratedResetRequest, 1u);
    EXPECT_EQ (sim->sections().viewCount (shared::referenceMeterSectionName), 1);
    EXPECT_EQ (deleted->helperHeartbeatMs, sim->clock().wholeSecondMs()); // still mapped for the audio thread
    // Nobody serves the new section, but the old child still runs until our
    // heartbeat on its section goes stale; then the back-off starts another.
    EXPECT_EQ (starts(), 1u);
    sim->processes().endStartedProgram (0);
    // One millisecond past the initial back-off from the last launch, with the old child ended, so
    // another start is due.
    sim->clock().setMillisecondCounter (link.lastLaunchMs + HelperLink::initialBackoffMs + 1);
    link.keepHelperRunning();
    EXPECT_EQ (starts(), 2u);

    // A further call does not map again; the name still has one view.
    link.keepHelperRunning();
    EXPECT_EQ (sim->sections().viewCount (shared::referenceMeterSectionName), 1);
}

TEST_F (HelperLinkTest, TheViewOutlivesTheInstance)
{
    {
        HelperLink transient (environment);
        ASSERT_TRUE (transient.mapSection());
    }
    // The mapping made by a destroyed HelperLink is still counted for the name.
    EXPECT_EQ (sim->sections().viewCount (shared::referenceMeterSectionName), 1);
}
} // namespace
