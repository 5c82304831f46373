#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform
{
// Sums the stereo float streams of several sources that arrive in their own
// fragments into one stream. The server feeds every source from the same
// renders, so sources stay in step once placed: a new source's first frames
// end where the others' latest frames end. A frame is ready once every source
// has passed it; one still waiting for its first frames holds the mix back
// from where it was added. A busy server stalls for up to a second and then
// sends each source's backlog in a burst of its own, so one source can be far
// behind another for a moment without having lost anything. A source found
// more than `stallFrames` behind the leading one once everything that came
// was added, and still so `stallMs` later (it stopped, or its frames were
// lost), holds nobody back until it delivers again; while the server's
// latest answer on it counts frames that have not come yet, or the server has
// not answered since it fell behind, it is waited for up to
// `longestBacklogWaitMs`.
// A source's first frames come a moment after it was added: whatever its
// stream played before that is not in the mix. Where the server says when a
// source's frames were captured, the mix says when its oldest ready frame was,
// and places by that time a source that rejoins, or that joins far from where
// its frames belong. The times jitter by a render block, so sources in step
// keep their frame-exact places. A source's frames summed in the wrong place
// cannot be taken out again: one found to belong before them drops its frames
// up to where it is and goes on in step from there, never summed twice.
class MonitorMix
{
public:
    // How far a joining or rejoining source's first account of time may stray
    // from where the others' frames place it: a first answer can be a render
    // block off.
    static constexpr double placementToleranceMs = 40.0;
    // How long a source that fell behind is waited for while the server says
    // its backlog is coming, or says nothing: a loaded server has sent one
    // monitor's backlog, and answered on it, a quarter of a second and more
    // after another's; one that keeps the source waiting longer is not to be
    // believed.
    static constexpr int64_t longestBacklogWaitMs = 2000;

    MonitorMix (uint32_t capacityFrames, uint32_t stallFrames, int64_t stallMs, double sampleRate);

    // Added at `nowMs` of a steady clock.
    void addSource (uint32_t id, int64_t nowMs);
    void removeSource (uint32_t id);
    bool hasSource (uint32_t id) const;
    // Whether frames of the source came yet.
    bool delivered (uint32_t id) const;
    // A source's first frames, `framesAtHand` of them in all, are about to be
    // added: they end at the lead unless no other source delivered yet.
    void begin (uint32_t id, uint32_t framesAtHand);
    // Interleaved stereo frames of one source; null data is a gap of silence.
    // Frames beyond the capacity are dropped. `capturedMs`: when the server
    // captured the first of them, if it said.
    void add (uint32_t id, const float* data, uint32_t frames, std::optional<double> capturedMs = std::nullopt);
    // Whether a source added less than `waitMs` ago has not delivered yet.
    bool awaitsFirstFrames (int64_t nowMs, int64_t waitMs) const;
    // The server's answer on the source at `answeredAtMs`: whether it captured
    // frames of it that have not come yet. The latest answer counts, and an
    // answer noted again once its frames came says so.
    void noteServerAnswer (uint32_t id, int64_t answeredAtMs, bool framesComing);
    // Everything that came is added: which sources fell behind, at `nowMs` of a
    // steady clock.
    void noteStalls (int64_t nowMs);

    uint32_t readyFrames() const;
    // The oldest ready frame, interleaved stereo.
    const float* ready() const { return samples.data() + 2 * oldest; }
    // When the oldest ready frame was captured, by the latest account of the
    // sources that said: every source's part of it was captured by then.
    std::optional<int64_t> readyCapturedMs() const;
    void consume (uint32_t frames);

private:
    struct Source
    {
        uint32_t id = 0;
        uint32_t position = 0; // frames past the oldest unread one
        uint32_t skip = 0;     // first frames that fall before the oldest unread one
        uint32_t summed = 0;   // its own frames summed just before `position`, still unread
        int64_t addedMs = 0;
        bool delivered = false;
        bool farBehind = false; // more than `stallFrames` behind the lead
        int64_t farBehindSinceMs = 0;
        std::optional<int64_t> answeredMs {}; // when the server last answered on it
        bool framesComing = false;            // whether that answer counts frames that have not come
        bool stalled = false;      // until it delivers again
        bool placesByTime = false; // its next frames are checked against the others' time
        std::optional<double> oldestUnreadMs {}; // when its frame at the oldest unread one was captured
    };

    Source* find (uint32_t id);
    bool anyDelivered() const;
    void noteFallingBehind (Source& source, int64_t nowMs);
    // The server's latest answer says that frames of the far-behind source
    // are coming, or it has not answered since the source fell behind; and it
    // has not been waited for too long yet.
    bool backlogMayBeComing (const Source& source, int64_t nowMs) const;
    // When the frame at the oldest unread one was captured, by the earliest
    // account of the sources in step other than `source`.
    std::optional<double> othersOldestUnreadMs (const Source& source) const;
    void placeByTime (Source& source, bool rejoins, std::optional<double> capturedMs);
    // The source's next frame goes to `first`; one before the oldest unread
    // frame, or before its own frames already summed, is left out.
    void placeAt (Source& source, int64_t first);
    // Where the source's next frame goes, before the oldest unread one if negative.
    static int64_t firstFrameAt (const Source& source);
    int64_t framesIn (double ms) const;
    // Read frames stay where they are until this many of them went by, so
    // that reading a backlog costs per frame what reading in step does.
    static uint32_t readRoomOf (uint32_t capacityFrames) { return capacityFrames / 2; }
    void moveUnreadToFront();

    std::vector<float> samples; // read frames, unread ones from `oldest`, then zeros
    std::vector<Source> sources;
    uint32_t capacity;
    std::size_t oldest = 0;
    uint32_t stallFrames;
    int64_t stallMs;
    double framesPerMs;
    uint32_t lead = 0;
};
} // namespace platform
