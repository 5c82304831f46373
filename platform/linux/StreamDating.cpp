/*
 * Turns timing answers into the capture time of the next frame to be read. It moves to a newer
 * answer only once reading has reached that answer's newest frame.
 */
#include "platform/linux/StreamDating.h"

namespace platform
{
void StreamDating::answer (double answeredAtMs, double newestCapturedMs, uint64_t queuedFrames)
{
    if (pending || answeredAtMs == lastAnsweredAtMs)
        return;
    lastAnsweredAtMs = answeredAtMs;
    const TimePoint newest { framesRead + queuedFrames, newestCapturedMs };
    if (dated)
        pending = newest;
    else
        dated = newest;
}

std::optional<double> StreamDating::nextCapturedMs (double sampleRate)
{
    if (pending && framesRead >= pending->frame)
    {
        dated = pending;
        pending.reset();
    }
    if (! dated)
        return std::nullopt;
    const double framesSince = static_cast<double> (framesRead) - static_cast<double> (dated->frame);
    // For example, dated at frame 480 captured at 1000 ms, with 960 frames read at 48 kHz, the
    // result is 1000 + 480 × 1000 / 48000 = 1010 ms.
    return dated->capturedMs + framesSince * 1000.0 / sampleRate;
}
} // namespace platform
