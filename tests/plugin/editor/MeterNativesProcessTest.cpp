// The meter natives of a real processor against the real helper executable:
// a private PulseAudio daemon with a null sink as the default output, a tone
// played into it, and B's loudness as the page reads it compared with
// libebur128's reading of the same tone.
#include "plugin/editor/MeterNatives.h"

#include "platform/AacTransform.h"
#include "plugin/processor/DuoflectProcessor.h"
#include "tests/support/ChildProcess.h"
#include "tests/helper/Ebur128Loudness.h"
#include "tests/helper/PrivatePulseServer.h"
#include "tests/helper/ToneSamples.h"
#include "tests/support/BuildPaths.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <functional>

namespace
{
using namespace helper::testing;
using testsupport::ChildProcess;
using namespace std::chrono_literals;

constexpr double toneRate = 48000.0;
constexpr double toneAmplitude = 0.2;
constexpr double toneSeconds = 30.0;

// Runs the processor's timer tick (map, heartbeat, B active) every 200 ms
// until `done` holds or the time is up.
bool tickUntil (DuoflectProcessor& processor, const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
        processor.timerCallback();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for (200ms);
    }
}

TEST (MeterNativesProcess, BAsThePageReadsItMatchesLibebur128)
{
    if (! findInPath ("pulseaudio") || ! findInPath ("pactl") || ! findInPath ("pacat"))
        GTEST_SKIP() << "pulseaudio (with pactl and pacat) is not installed";

    PrivateEnvironment environment;
    PulseServer server (environment);
    ASSERT_TRUE (server.waitUntilReady()) << "the private pulseaudio daemon did not answer";

    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    const auto process = std::make_shared<ProcessorEnvironment> (std::shared_ptr<platform::Platform> (platform::makeLinuxPlatform()),
                                                                 [] { return platform::makeLinuxAacTransforms(); });
    DuoflectProcessor processor (process);
    auto& streamActive = *processor.parameters.getParameter ("streamActive");
    streamActive.setValueNotifyingHost (1.0f);

    processor.timerCallback(); // maps the section
    ASSERT_NE (processor.helperLink.section, nullptr);
    ChildProcess helper ({ testsupport::builtPath ("HELPER_EXECUTABLE") });
    ASSERT_TRUE (helper.started());
    const auto capturing = [&] {
        const auto b = natives::getReferenceMeterB (processor);
        return (bool) b["available"] && (int) b["status"] == 1;
    };
    ASSERT_TRUE (tickUntil (processor, capturing, 15s)) << "the helper never reported a running capture";

    const auto tone = sineFrames (toneRate, 2, (uint32_t) (toneSeconds * toneRate), 0, toneAmplitude);
    const auto toneFile = environment.path ("home") / "tone.raw";
    ChildProcess player (playIntoTestSink (toneFile, tone));
    ASSERT_TRUE (player.started());

    // Once B hears the tone, the page's reset of B restarts the integration,
    // so that only the steady tone is integrated. A player started on a busy
    // machine can take seconds to play; the tone outlasts that wait.
    const auto toneLoudness = ebur128Integrated (tone, 2, (unsigned long) toneRate);
    const auto hearsTheTone = [&] {
        const auto heard = natives::getReferenceMeterB (processor);
        return std::abs ((double) heard["momentary"] - (double) heard["normalisedBy"] - toneLoudness) < 1.0;
    };
    ASSERT_TRUE (tickUntil (processor, hearsTheTone, 15s)) << "B never heard the tone";
    const auto blocksBefore = (double) natives::getReferenceMeterB (processor)["blocks"];
    EXPECT_TRUE ((bool) natives::resetIntegrated (processor, { "b" }));
    tickUntil (processor, [] { return false; }, 5000ms);

    const auto b = natives::getReferenceMeterB (processor);
    const auto levels = natives::getMeterLevels (processor);

    EXPECT_TRUE ((bool) b["available"]);
    EXPECT_EQ ((int) b["status"], 1);
    EXPECT_NEAR ((double) b["played"], toneLoudness, 0.1);
    EXPECT_EQ ((double) b["played"], (double) ((float) (double) b["lufs"] - (float) (double) b["normalisedBy"]));
    EXPECT_NEAR ((double) b["normalisedBy"], -20.0 * std::log10 (toneAmplitude), 0.1);
    EXPECT_GT ((double) b["blocks"], blocksBefore);

    EXPECT_TRUE ((bool) levels["bAvailable"]);
    EXPECT_NEAR ((double) levels["bI"] - (double) levels["bNorm"], toneLoudness, 0.1);
    EXPECT_NEAR ((double) levels["bI"], (double) b["lufs"], 0.1);
}
} // namespace
