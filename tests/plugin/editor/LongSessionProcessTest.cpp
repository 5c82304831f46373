// A long host session against the real helper executable and a private
// PulseAudio daemon: instances made and closed by the thousand, the meter
// section's file replaced again and again, the stereo-field section cut to
// nothing. B reads afterwards as on the first day.
#include "plugin/editor/MeterNatives.h"
#include "plugin/editor/StereoFieldNatives.h"

#include "platform/AacTransform.h"
#include "plugin/processor/DuoflectProcessor.h"
#include "plugin/processor/PassThroughFlags.h"
#include "tests/support/ChildProcess.h"
#include "tests/helper/PrivatePulseServer.h"
#include "tests/helper/ToneSamples.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/Eventually.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <optional>

namespace
{
using namespace helper::testing;
using testsupport::ChildProcess;
using namespace std::chrono_literals;

constexpr int manyTimes = 1000;

class LongSession : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! findInPath ("pulseaudio") || ! findInPath ("pactl") || ! findInPath ("pacat"))
            GTEST_SKIP() << "pulseaudio (with pactl and pacat) is not installed";
        server.emplace (environment);
        ASSERT_TRUE (server->waitUntilReady()) << "the private pulseaudio daemon did not answer";
        // Every instance also maps the audio ring, as with pass-through on.
        passThrough() = true;
    }

    void TearDown() override { passThrough() = false; }

    bool& passThrough() { return settings::passThroughEnabledFlag (process->platform().folders()); }

    std::unique_ptr<DuoflectProcessor> newInstance()
    {
        auto instance = std::make_unique<DuoflectProcessor> (process);
        instance->parameters.getParameter ("streamActive")->setValueNotifyingHost (1.0f);
        return instance;
    }

    void startHelper()
    {
        helper.emplace (std::vector<std::string> { testsupport::builtPath ("HELPER_EXECUTABLE") });
        ASSERT_TRUE (helper->started());
    }

    // A helper whose tick found no section under the name leaves, as it
    // should; the next one is started, as the plug-in would start it.
    void restartHelperWhenGone()
    {
        if (helper->waitForExit (0ms).has_value())
            startHelper();
    }

    // What the page and pass-through see of B: the helper serves the
    // section with a running capture, the level bars have B, and the ring
    // shows the helper's stamp.
    static bool readsB (DuoflectProcessor& instance)
    {
        const auto b = natives::getReferenceMeterB (instance);
        return (bool) b["available"] && (int) b["status"] == 1 && (bool) natives::getMeterLevels (instance)["bAvailable"]
               && instance.passThroughRing.getStatus().helperSeen;
    }

    // The timer ticks while the condition is awaited.
    bool tickUntil (DuoflectProcessor& instance, const std::function<bool()>& condition)
    {
        return testsupport::eventually ([&] {
            restartHelperWhenGone();
            instance.timerCallback();
            return condition();
        }, 30s);
    }

    std::filesystem::path sectionFile (const char* name) const
    {
        return environment.path ("runtime") / "quorvale-ruvezud" / "sections" / name;
    }

    PrivateEnvironment environment;
    std::optional<PulseServer> server;
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    const std::shared_ptr<ProcessorEnvironment> process = std::make_shared<ProcessorEnvironment> (
        std::shared_ptr<platform::Platform> (platform::makeLinuxPlatform()), [] { return platform::makeLinuxAacTransforms(); });
    std::optional<ChildProcess> helper;
};

TEST_F (LongSession, AThousandInstancesMadeAndClosedLeaveBReadingForTheNext)
{
    startHelper();
    for (int made = 0; made < manyTimes; ++made)
    {
        auto instance = newInstance();
        instance->timerCallback();
        ASSERT_NE (instance->helperLink.section, nullptr) << "instance " << made;
        ASSERT_NE (instance->passThroughRing.getSection(), nullptr) << "instance " << made;
    }

    const auto next = newInstance();
    EXPECT_TRUE (tickUntil (*next, [&] { return readsB (*next); }));
}

// A file of the section's size renamed over its name, as a program that
// starts the section anew would leave it.
void replaceFile (const std::filesystem::path& file, std::size_t size)
{
    const auto replacement = file.string() + ".new";
    const int descriptor = ::open (replacement.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE (descriptor, 0);
    ASSERT_EQ (::ftruncate (descriptor, (off_t) size), 0);
    ::close (descriptor);
    std::filesystem::rename (replacement, file);
}

TEST_F (LongSession, AThousandReplacementsOfTheMeterSectionFileLeaveBReading)
{
    const auto instance = newInstance();
    startHelper();
    ASSERT_TRUE (tickUntil (*instance, [&] { return readsB (*instance); })) << "B never read before the replacements";

    const auto meterFile = sectionFile ("DuoflectReferenceMeterBv5");
    for (int replaced = 0; replaced < manyTimes; ++replaced)
    {
        replaceFile (meterFile, sizeof (shared::ReferenceMeterSection));
        instance->timerCallback();
        ASSERT_TRUE (instance->helperLink.audioSection.isIntact()) << "replacement " << replaced;
        restartHelperWhenGone();
    }

    EXPECT_TRUE (tickUntil (*instance, [&] { return readsB (*instance); }));
}

TEST_F (LongSession, AStereoFieldSectionCutToNothingIsMadeAgainAndBsPictureReturns)
{
    const auto tone = sineFrames (48000.0, 2, 60 * 48000, 0, 0.2);
    const auto toneFile = environment.path ("home") / "tone.raw";
    ChildProcess player (playIntoTestSink (toneFile, tone));
    ASSERT_TRUE (player.started());

    const auto instance = newInstance();
    startHelper();
    int32_t lastFrame = 0;
    const auto pictureOfB = [&] {
        const auto answer = natives::getStereoField (*instance, process->stereoFieldSection());
        if (! answer.hasProperty ("b"))
            return false;
        lastFrame = (int) answer["b"]["frame"];
        return true;
    };
    ASSERT_TRUE (tickUntil (*instance, pictureOfB)) << "B's picture never came";

    const auto stereoFile = sectionFile ("DuoflectStereoFieldBv1");
    ASSERT_EQ (::truncate (stereoFile.c_str(), 0), 0);
    const auto pictureBeforeCut = lastFrame;
    EXPECT_TRUE (tickUntil (*instance, [&] { return pictureOfB() && lastFrame != pictureBeforeCut; }))
        << "B's picture did not come back";
    EXPECT_EQ (std::filesystem::file_size (stereoFile), sizeof (shared::StereoFieldSection));
    EXPECT_FALSE (helper->waitForExit (0ms).has_value());
}
} // namespace
