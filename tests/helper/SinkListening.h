#pragma once

#include "platform/linux/PulseAudioEndpoints.h"
#include "tests/helper/CaptureDrain.h"
#include "tests/helper/ToneFit.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

// What the default sink itself plays, heard through its own monitor.
namespace helper::testing
{
class SinkListener
{
public:
    SinkListener()
    {
        if (endpoint != nullptr)
            capture = endpoint->startLoopback();
    }

    // The next `seconds` of interleaved stereo frames as they come, or fewer
    // once `timeout` passed.
    std::vector<float> listen (double seconds, double rate, std::chrono::milliseconds timeout = std::chrono::seconds (10))
    {
        if (capture == nullptr)
            return {};
        return drainCapture (*capture, static_cast<std::size_t> (2 * seconds * rate), timeout, SilentPackets::skipped);
    }

    // What came since the last call, silence kept as zeros, onto `samples`;
    // false once nothing more will come.
    bool takeQueued (std::vector<float>& samples)
    {
        return capture != nullptr
               && testing::takeQueued (*capture, samples, std::numeric_limits<std::size_t>::max(), SilentPackets::asZeros);
    }

    void discardQueued()
    {
        if (capture != nullptr)
            testing::discardQueued (*capture);
    }

    void waitForPacket (platform::Clock& clock, int milliseconds)
    {
        if (capture != nullptr)
            capture->waitForPacket (clock, milliseconds);
    }

private:
    platform::PulseAudioEndpoints audio;
    std::unique_ptr<platform::RenderEndpoint> endpoint = audio.openDefaultRender();
    std::unique_ptr<platform::LoopbackCapture> capture;
};

inline std::vector<float> listenToTheSink (double seconds, double rate)
{
    return SinkListener().listen (seconds, rate);
}

// An app's stream is there before its sound is: waits until the sink plays
// every tone at its amplitude (to 1%) for a tenth of a second, so that what a
// capture is judged on is the app playing, not the app starting.
inline bool waitUntilTheSinkPlays (const std::vector<KnownTone>& tones, double rate, std::chrono::milliseconds timeout)
{
    SinkListener listener;
    return testsupport::eventually (
        [&] {
            const auto heard = listener.listen (0.1, rate, std::chrono::seconds (1));
            if (heard.size() < static_cast<std::size_t> (0.2 * rate))
                return false;
            const auto fit = fitKnownTones (heard, rate, tones);
            for (std::size_t t = 0; t < tones.size(); ++t)
                if (std::abs (fit.fittedAmplitudes[t] - tones[t].amplitude) > 0.01 * tones[t].amplitude)
                    return false;
            return true;
        },
        timeout);
}
} // namespace helper::testing
