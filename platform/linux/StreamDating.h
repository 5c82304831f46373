#pragma once

#include <cstdint>
#include <optional>

namespace platform
{
// Dates the frames of a record stream from the server's timing answers. An
// answer says when the stream's newest frame was captured and how many
// frames were queued before it, counted from the next one to be read. Those
// are not always one stretch: a server or client whose room is full drops
// what comes next, so after a stall the queued frames are older than the
// newest one makes them look. They are dated from the answer before until
// the answer's own newest frame is read: a frame is never dated later than
// it was captured, and after a loss it may be dated early for that long.
class StreamDating
{
public:
    // `answeredAtMs` tells the answers apart: one already taken, or one that
    // comes while another waits to be reached, is left out.
    void answer (double answeredAtMs, double newestCapturedMs, uint64_t queuedFrames);
    // When the next frame to be read was captured; empty before any answer.
    std::optional<double> nextCapturedMs (double sampleRate);
    void read (uint64_t frames) { framesRead += frames; }

private:
    // The stream's frame `frame`, counted from the first one read, was
    // captured at `capturedMs`.
    struct TimePoint
    {
        uint64_t frame = 0;
        double capturedMs = 0.0;
    };

    uint64_t framesRead = 0;
    double lastAnsweredAtMs = 0.0;
    std::optional<TimePoint> dated;   // the frames read are dated from here
    std::optional<TimePoint> pending; // an answer's newest frame, not yet read
};
} // namespace platform
