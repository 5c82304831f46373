#pragma once

#include <cstdint>
#include <vector>

namespace platform
{
// Sums the stereo float streams of several sources that arrive in their own
// fragments into one stream. A source adds at its own position; a frame is
// ready once every source that keeps up has passed it. A source found more
// than `stallFrames` behind the leading one once everything that came was
// added (paused, or not yet started) holds nobody back, and its next frames
// join at the lead.
class MonitorMix
{
public:
    MonitorMix (uint32_t capacityFrames, uint32_t stallFrames);

    void addSource (uint32_t id);
    void removeSource (uint32_t id);
    bool hasSource (uint32_t id) const;
    // Interleaved stereo frames of one source; null data is a gap of silence.
    // Frames beyond the capacity are dropped.
    void add (uint32_t id, const float* data, uint32_t frames);
    // Everything that came is added: which sources fell behind.
    void noteStalls();

    uint32_t readyFrames() const;
    // The oldest ready frame, interleaved stereo.
    const float* ready() const { return samples.data(); }
    void consume (uint32_t frames);

private:
    struct Source
    {
        uint32_t id = 0;
        uint32_t position = 0; // frames past the oldest unread one
        bool stalled = false;
    };

    std::vector<float> samples; // unread frames, then zeros
    std::vector<Source> sources;
    uint32_t capacity;
    uint32_t stallFrames;
    uint32_t lead = 0;
};
} // namespace platform
