// The Linux loopback slice of the seam against a private PulseAudio daemon:
// the default sink's mix format and name, packets that stay pending until
// released, packets of at most 10 ms, waits that end with the next packet,
// and the end of the capture when the device goes away.
#include "platform/linux/LinuxClock.h"
#include "platform/linux/PulseAudioEndpoints.h"
#include "tests/helper/PrivatePulseServer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace
{
using namespace helper::testing;
using testsupport::runToEnd;

struct SinkFormatCase
{
    const char* sinkFormat;
    uint16_t formatTag;
    uint16_t bits;
    bool capturesOneApp; // an app turned far down keeps its detail in the mix
    SoundServer server = SoundServer::pulseAudio;
};

void PrintTo (const SinkFormatCase& c, std::ostream* out)
{
    *out << c.sinkFormat << " on " << nameOf (c.server);
}

class PulseMixFormatTest : public ::testing::TestWithParam<SinkFormatCase>
{
};

TEST_P (PulseMixFormatTest, DefaultSinkGivesTheMixFormatTheHelperReads)
{
    if (! installed (GetParam().server))
        GTEST_SKIP() << nameOf (GetParam().server) << " is not installed";
    PrivateEnvironment environment;
    PulseServer server (environment, GetParam().sinkFormat, GetParam().server);
    ASSERT_TRUE (server.waitUntilReady());

    platform::PulseAudioEndpoints audio;
    auto endpoint = audio.openDefaultRender();
    ASSERT_NE (endpoint, nullptr);
    const auto& format = endpoint->mixFormat();
    EXPECT_EQ (format.sampleRate, 48000.0);
    EXPECT_EQ (format.channels, 2);
    EXPECT_EQ (format.formatTag, GetParam().formatTag);
    EXPECT_EQ (format.bitsPerSample, GetParam().bits);
    EXPECT_EQ (endpoint->friendlyName(), std::optional<std::string> ("DuoflectTestSink"));
    EXPECT_NE (endpoint->startLoopback(), nullptr);
    EXPECT_EQ (audio.processCaptureCapability(), std::optional<bool> (GetParam().capturesOneApp));
}

INSTANTIATE_TEST_SUITE_P (SinkFormats, PulseMixFormatTest,
                          ::testing::Values (SinkFormatCase { "s16le", platform::formatTagPcm, 16, false },
                                             SinkFormatCase { "s32le", platform::formatTagPcm, 32, false },
                                             SinkFormatCase { "float32le", platform::formatTagIeeeFloat, 32, true },
                                             SinkFormatCase { "s24le", platform::formatTagIeeeFloat, 32, false },
                                             SinkFormatCase { "float32le", platform::formatTagIeeeFloat, 32, true,
                                                              SoundServer::pipeWire }));

// Polls like the helper does until a packet waits.
std::optional<uint32_t> waitForPacket (platform::LoopbackCapture& capture)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline)
    {
        const auto frames = capture.nextPacketSize();
        if (! frames || *frames > 0)
            return frames;
        std::this_thread::sleep_for (8ms);
    }
    return 0u;
}

// The loopback of a private server's default sink, started, on PulseAudio
// and on PipeWire.
class PulseLoopbackCapture : public ::testing::TestWithParam<SoundServer>
{
protected:
    void SetUp() override
    {
        if (! installed (GetParam()))
            GTEST_SKIP() << nameOf (GetParam()) << " is not installed";
        environment = std::make_unique<PrivateEnvironment>();
        // PipeWire mixes in floating point whatever a sink is asked for.
        server = std::make_unique<PulseServer> (*environment, GetParam() == SoundServer::pulseAudio ? "s16le" : "float32le",
                                                GetParam());
        ASSERT_TRUE (server->waitUntilReady());
        endpoint = audio.openDefaultRender();
        ASSERT_NE (endpoint, nullptr);
        capture = endpoint->startLoopback();
        ASSERT_NE (capture, nullptr);
    }

    std::unique_ptr<PrivateEnvironment> environment;
    std::unique_ptr<PulseServer> server;
    platform::PulseAudioEndpoints audio;
    std::unique_ptr<platform::RenderEndpoint> endpoint;
    std::unique_ptr<platform::LoopbackCapture> capture;
};

TEST_P (PulseLoopbackCapture, PacketStaysPendingUntilReleasedAndTheCaptureEndsWhenTheDeviceGoes)
{

    const auto frames = waitForPacket (*capture);
    ASSERT_TRUE (frames.has_value());
    ASSERT_GT (*frames, 0u);
    const auto first = capture->getBuffer();
    ASSERT_TRUE (first.has_value());
    EXPECT_EQ (first->frames, *frames);
    EXPECT_EQ (capture->nextPacketSize(), frames);
    const auto again = capture->getBuffer();
    ASSERT_TRUE (again.has_value());
    EXPECT_EQ (again->data, first->data);
    EXPECT_EQ (again->frames, first->frames);
    capture->releaseBuffer (first->frames);

    ASSERT_EQ (runToEnd ({ "pactl", "unload-module", "module-null-sink" }, 5s), std::optional<int> (0));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::optional<uint32_t> size = 0u;
    while (size && std::chrono::steady_clock::now() < deadline)
    {
        size = capture->nextPacketSize();
        if (size && *size > 0)
        {
            if (const auto packet = capture->getBuffer())
                capture->releaseBuffer (packet->frames);
        }
        else
        {
            std::this_thread::sleep_for (8ms);
        }
    }
    EXPECT_FALSE (size.has_value());
}

INSTANTIATE_TEST_SUITE_P (Servers, PulseLoopbackCapture, ::testing::Values (SoundServer::pulseAudio, SoundServer::pipeWire),
                          SoundServerName());

TEST (PulseAudioEndpoints, NoReachableServerMeansNoDefaultRenderEndpoint)
{
    PrivateEnvironment environment;
    platform::PulseAudioEndpoints audio;
    EXPECT_TRUE (audio.initialiseCom());
    EXPECT_FALSE (audio.osVersion().has_value());
    EXPECT_EQ (audio.processCaptureCapability(), std::optional<bool> (false));
    EXPECT_EQ (audio.openDefaultRender(), nullptr);
}

// The server sends several packets' worth at a time; the capture hands them
// out 10 ms at a time, and a wait ends with the next one, or (on PulseAudio)
// sleeps its time out when the output is suspended and none can come.
TEST_P (PulseLoopbackCapture, WaitEndsWithTheNextPacketAndPacketsHoldAtMostTenMilliseconds)
{
    platform::LinuxClock clock;

    uint64_t frames = 0;
    const auto firstWait = std::chrono::steady_clock::now();
    for (int packet = 0; packet < 60; ++packet)
    {
        capture->waitForPacket (clock, 5000);
        const auto size = capture->nextPacketSize();
        ASSERT_TRUE (size.has_value());
        ASSERT_GT (*size, 0u) << "packet " << packet;
        EXPECT_LE (*size, 480u);
        const auto held = capture->getBuffer();
        ASSERT_TRUE (held.has_value());
        EXPECT_EQ (held->frames, *size);
        frames += held->frames;
        capture->releaseBuffer (held->frames);
    }
    EXPECT_GE (frames, 60u * 400u);
    // Each wait ended with a packet, long before its 5 s.
    EXPECT_LT (std::chrono::steady_clock::now() - firstWait, 20s);

    // A sink suspended through PipeWire's pulse server keeps its monitor
    // delivering, so no wait there sleeps its time out.
    if (GetParam() == SoundServer::pipeWire)
        return;
    ASSERT_EQ (runToEnd ({ "pactl", "suspend-sink", PulseServer::sinkName, "1" }, 5s), std::optional<int> (0));
    // Packets sent before the suspension can still be on their way on a busy
    // machine: only a wait that a packet ended is tried again.
    const auto giveUp = std::chrono::steady_clock::now() + 20s;
    for (;;)
    {
        for (auto size = capture->nextPacketSize(); size && *size > 0; size = capture->nextPacketSize())
            if (const auto held = capture->getBuffer())
                capture->releaseBuffer (held->frames);
        const auto start = std::chrono::steady_clock::now();
        capture->waitForPacket (clock, 300);
        const auto waited = std::chrono::steady_clock::now() - start;
        const auto size = capture->nextPacketSize();
        if (size && *size > 0 && std::chrono::steady_clock::now() < giveUp)
            continue;
        EXPECT_GE (waited, 250ms);
        EXPECT_EQ (size, std::optional<uint32_t> (0u));
        break;
    }
}
} // namespace
