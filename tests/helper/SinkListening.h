#pragma once

#include "platform/linux/PulseAudioEndpoints.h"
#include "tests/helper/ToneFit.h"

#include <chrono>
#include <thread>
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
        std::vector<float> samples;
        const auto wanted = static_cast<std::size_t> (2 * seconds * rate);
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (capture != nullptr && samples.size() < wanted && std::chrono::steady_clock::now() < deadline)
        {
            const auto size = capture->nextPacketSize();
            if (! size)
                break;
            const auto packet = *size > 0 ? capture->getBuffer() : std::nullopt;
            if (! packet)
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
                continue;
            }
            const auto* data = reinterpret_cast<const float*> (packet->data);
            if (data != nullptr && ! packet->silent)
                samples.insert (samples.end(), data, data + 2 * packet->frames);
            capture->releaseBuffer (packet->frames);
        }
        return samples;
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
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline)
    {
        const auto heard = listener.listen (0.1, rate, std::chrono::seconds (1));
        if (heard.size() < static_cast<std::size_t> (0.2 * rate))
            continue;
        const auto fit = fitKnownTones (heard, rate, tones);
        bool allPlay = true;
        for (std::size_t t = 0; t < tones.size(); ++t)
            allPlay = allPlay && std::abs (fit.fittedAmplitudes[t] - tones[t].amplitude) <= 0.01 * tones[t].amplitude;
        if (allPlay)
            return true;
    }
    return false;
}
} // namespace helper::testing
