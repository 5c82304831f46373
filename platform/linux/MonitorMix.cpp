/*
 * Sums interleaved frames of two floats from several sources into one buffer that a reader drains
 * from the front. Source positions and `lead`, the furthest position any source reached, count
 * frames from `oldest`, the first unread frame. The reader may take frames only up to the least
 * position among sources that are not stalled. A late source is placed so its first frames end at
 * the lead, or by capture times against the others. A source that lags the lead too long is marked
 * stalled and is placed again when it next delivers.
 */
#include "platform/linux/MonitorMix.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace platform
{
// Room for capacity frames past the read point plus readRoomOf(capacity) read frames before they
// are moved to the front, zeroed so sources can add into it.
MonitorMix::MonitorMix (uint32_t capacityFrames, uint32_t stall, int64_t stallTime, double sampleRate)
    : samples (2 * (static_cast<std::size_t> (capacityFrames) + readRoomOf (capacityFrames)), 0.0f),
      capacity (capacityFrames),
      stallFrames (stall),
      stallMs (stallTime),
      framesPerMs (sampleRate / 1000.0)
{
}

void MonitorMix::addSource (uint32_t id, int64_t nowMs)
{
    // A new source starts at the lead; adding the same id twice does nothing.
    if (! hasSource (id))
        sources.push_back (Source { .id = id, .position = lead, .addedMs = nowMs });
}

void MonitorMix::removeSource (uint32_t id)
{
    std::erase_if (sources, [id] (const Source& source) { return source.id == id; });
}

MonitorMix::Source* MonitorMix::find (uint32_t id)
{
    const auto source = std::find_if (sources.begin(), sources.end(), [id] (const Source& s) { return s.id == id; });
    return source != sources.end() ? &*source : nullptr;
}

bool MonitorMix::hasSource (uint32_t id) const
{
    return std::any_of (sources.begin(), sources.end(), [id] (const Source& source) { return source.id == id; });
}

bool MonitorMix::delivered (uint32_t id) const
{
    return std::any_of (sources.begin(), sources.end(),
                        [id] (const Source& source) { return source.id == id && source.delivered; });
}

bool MonitorMix::anyDelivered() const
{
    return std::any_of (sources.begin(), sources.end(), [] (const Source& source) { return source.delivered; });
}

bool MonitorMix::awaitsFirstFrames (int64_t nowMs, int64_t waitMs) const
{
    return std::any_of (sources.begin(), sources.end(), [nowMs, waitMs] (const Source& source) {
        return ! source.delivered && nowMs - source.addedMs < waitMs;
    });
}

void MonitorMix::begin (uint32_t id, uint32_t framesAtHand)
{
    Source* source = find (id);
    if (source == nullptr || source->delivered)
        return;
    // This source is not delivered yet, so only the others count here. Its first batch ends at the
    // lead: with lead 100 and 30 frames it starts at 70; with 130 frames it starts at 0 and drops
    // the first 30.
    if (anyDelivered())
    {
        source->position = lead - std::min (lead, framesAtHand);
        source->skip = framesAtHand - std::min (lead, framesAtHand);
        source->placesByTime = true;
    }
    source->delivered = true;
    source->stalled = false;
}

void MonitorMix::add (uint32_t id, const float* data, uint32_t frames, std::optional<double> capturedMs)
{
    Source* source = find (id);
    if (source == nullptr)
        return;
    // Read before begin, because begin changes only a source that has not delivered yet.
    const bool rejoins = source->stalled && source->delivered;
    begin (id, frames);
    if (rejoins || source->placesByTime)
        placeByTime (*source, rejoins, capturedMs);
    const uint32_t skipped = std::min (frames, source->skip);
    source->skip -= skipped;
    if (data != nullptr)
        data += 2 * static_cast<std::size_t> (skipped);
    frames -= skipped;
    // This is the capture time of the frame now at the read point. A batch captured at 1000 ms,
    // with nothing skipped, landing at position 48 at 48 frames per ms, gives 999 ms.
    if (capturedMs)
        source->oldestUnreadMs = *capturedMs + (static_cast<double> (skipped) - source->position) / framesPerMs;

    // Frames past capacity are dropped; null data still moves the source on, as silence.
    const uint32_t taken = std::min (frames, capacity - source->position);
    if (data != nullptr)
    {
        float* into = samples.data() + 2 * (oldest + source->position);
        for (std::size_t i = 0; i < 2 * static_cast<std::size_t> (taken); ++i)
            into[i] += data[i];
    }
    source->position += taken;
    source->summed += taken;
    lead = std::max (lead, source->position);
}

// A rejoining source goes where its time says, or else to the lead; a joining
// one stays where its first frames end at the lead unless its time says they
// belong elsewhere. Without times on both sides the check waits for them.
void MonitorMix::placeByTime (Source& source, bool rejoins, std::optional<double> capturedMs)
{
    source.stalled = false;
    source.farBehind = false;
    const auto othersMs = capturedMs ? othersOldestUnreadMs (source) : std::nullopt;
    if (! othersMs)
    {
        if (rejoins)
            placeAt (source, lead);
        source.placesByTime = true;
        return;
    }
    source.placesByTime = false;
    // Frames from the others' read point to this batch's capture time: where its first frame
    // belongs.
    const int64_t byTime = framesIn (*capturedMs - *othersMs);
    // A joining source moves only when that differs from where its first frame would land by more
    // than placementToleranceMs.
    if (rejoins || std::abs (byTime - firstFrameAt (source)) > framesIn (placementToleranceMs))
        placeAt (source, byTime);
}

int64_t MonitorMix::firstFrameAt (const Source& source)
{
    // The batch's skipped frames are dropped, and the rest is summed from position.
    return static_cast<int64_t> (source.position) - source.skip;
}

void MonitorMix::placeAt (Source& source, int64_t first)
{
    // A source never moves back over frames it has already summed, which would add them twice. At
    // position 50 with frames summed, a place of 30 keeps 50 and skips the batch's first 20
    // frames.
    const int64_t earliest = source.summed > 0 ? source.position : 0;
    const int64_t from = std::max (first, earliest);
    source.skip = static_cast<uint32_t> (std::clamp<int64_t> (from - first, 0, std::numeric_limits<uint32_t>::max()));
    if (from != source.position)
        source.summed = 0;
    source.position = static_cast<uint32_t> (std::min<int64_t> (from, capacity));
    source.oldestUnreadMs.reset();
    lead = std::max (lead, source.position);
}

int64_t MonitorMix::framesIn (double ms) const
{
    return std::llround (ms * framesPerMs);
}

// The earliest read-point time among the other delivering, unstalled sources; none when no such
// source has a time.
std::optional<double> MonitorMix::othersOldestUnreadMs (const Source& source) const
{
    std::optional<double> earliest;
    for (const auto& other : sources)
        if (&other != &source && other.delivered && ! other.stalled && other.oldestUnreadMs
            && (! earliest || *other.oldestUnreadMs < *earliest))
            earliest = other.oldestUnreadMs;
    return earliest;
}

void MonitorMix::noteServerAnswer (uint32_t id, int64_t answeredAtMs, bool framesComing)
{
    Source* source = find (id);
    if (source == nullptr)
        return;
    // An answer older than the one kept is ignored, so answers that arrive out of order do not
    // undo a later one.
    if (source->answeredMs && answeredAtMs < *source->answeredMs)
        return;
    source->answeredMs = answeredAtMs;
    source->framesComing = framesComing;
}

void MonitorMix::noteStalls (int64_t nowMs)
{
    for (auto& source : sources)
        noteFallingBehind (source, nowMs);
}

void MonitorMix::noteFallingBehind (Source& source, int64_t nowMs)
{
    if (source.stalled)
        return;
    if (lead - source.position <= stallFrames)
    {
        source.farBehind = false;
        return;
    }
    if (! source.farBehind)
    {
        source.farBehind = true;
        source.farBehindSinceMs = nowMs;
    }
    // A source stalls only after lagging the lead by more than stallFrames for stallMs, and not
    // while a backlog may still arrive.
    source.stalled = nowMs - source.farBehindSinceMs >= stallMs && ! backlogMayBeComing (source, nowMs);
}

// Without any answer from the server there is nothing to go by but the time.
bool MonitorMix::backlogMayBeComing (const Source& source, int64_t nowMs) const
{
    if (! source.answeredMs || nowMs - source.farBehindSinceMs >= longestBacklogWaitMs)
        return false;
    // Within longestBacklogWaitMs of falling behind, a backlog is awaited when the server says
    // frames are coming or answered before the source fell behind.
    return source.framesComing || *source.answeredMs < source.farBehindSinceMs;
}

std::optional<int64_t> MonitorMix::readyCapturedMs() const
{
    std::optional<double> latest;
    for (const auto& source : sources)
        if (source.oldestUnreadMs && (! latest || *source.oldestUnreadMs > *latest))
            latest = source.oldestUnreadMs;
    if (! latest)
        return std::nullopt;
    return static_cast<int64_t> (std::floor (*latest));
}

uint32_t MonitorMix::readyFrames() const
{
    // Stalled sources do not hold the reader back; with none left, the lead is the limit.
    uint32_t ready = lead;
    for (const auto& source : sources)
        if (! source.stalled)
            ready = std::min (ready, source.position);
    return ready;
}

void MonitorMix::consume (uint32_t frames)
{
    frames = std::min (frames, readyFrames());
    oldest += frames;
    lead -= frames;
    for (auto& source : sources)
    {
        source.position -= std::min (source.position, frames);
        source.summed = std::min (source.summed, source.position);
        if (source.oldestUnreadMs)
            *source.oldestUnreadMs += frames / framesPerMs;
    }
    if (oldest > readRoomOf (capacity))
        moveUnreadToFront();
}

// What was unread goes to the front, and zeros where it and the read frames were.
void MonitorMix::moveUnreadToFront()
{
    const auto unread = samples.begin() + 2 * static_cast<std::ptrdiff_t> (oldest);
    const auto unreadEnd = unread + 2 * static_cast<std::ptrdiff_t> (lead);
    const auto movedEnd = std::copy (unread, unreadEnd, samples.begin());
    // Later sums must start from silence wherever frames no longer are.
    std::fill (movedEnd, unreadEnd, 0.0f);
    oldest = 0;
}
} // namespace platform
