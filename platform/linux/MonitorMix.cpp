#include "platform/linux/MonitorMix.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace platform
{
MonitorMix::MonitorMix (uint32_t capacityFrames, uint32_t stall, int64_t stallTime, double sampleRate)
    : samples (2 * static_cast<std::size_t> (capacityFrames), 0.0f),
      capacity (capacityFrames),
      stallFrames (stall),
      stallMs (stallTime),
      framesPerMs (sampleRate / 1000.0)
{
}

void MonitorMix::addSource (uint32_t id, int64_t nowMs)
{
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
    if (anyDelivered())
    {
        source->position = lead - std::min (lead, framesAtHand);
        source->skip = framesAtHand - std::min (lead, framesAtHand);
    }
    source->delivered = true;
    source->stalled = false;
}

void MonitorMix::add (uint32_t id, const float* data, uint32_t frames, std::optional<double> capturedMs)
{
    Source* source = find (id);
    if (source == nullptr)
        return;
    begin (id, frames);
    if (source->stalled)
    {
        source->position = lead;
        source->stalled = false;
    }
    const uint32_t skipped = std::min (frames, source->skip);
    source->skip -= skipped;
    if (data != nullptr)
        data += 2 * static_cast<std::size_t> (skipped);
    frames -= skipped;
    if (capturedMs)
        source->oldestUnreadMs = *capturedMs + (static_cast<double> (skipped) - source->position) / framesPerMs;

    const uint32_t taken = std::min (frames, capacity - source->position);
    if (data != nullptr)
    {
        float* into = samples.data() + 2 * static_cast<std::size_t> (source->position);
        for (std::size_t i = 0; i < 2 * static_cast<std::size_t> (taken); ++i)
            into[i] += data[i];
    }
    source->position += taken;
    lead = std::max (lead, source->position);
}

void MonitorMix::noteStalls (int64_t nowMs)
{
    for (auto& source : sources)
    {
        if (lead - source.position <= stallFrames)
        {
            source.farBehind = false;
            source.stalled = false;
            continue;
        }
        if (! source.farBehind)
        {
            source.farBehind = true;
            source.farBehindSinceMs = nowMs;
        }
        source.stalled = nowMs - source.farBehindSinceMs >= stallMs;
    }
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
    uint32_t ready = lead;
    for (const auto& source : sources)
        if (! source.stalled)
            ready = std::min (ready, source.position);
    return ready;
}

void MonitorMix::consume (uint32_t frames)
{
    frames = std::min (frames, readyFrames());
    const auto consumed = 2 * static_cast<std::ptrdiff_t> (frames);
    const auto used = 2 * static_cast<std::ptrdiff_t> (lead);
    std::copy (samples.begin() + consumed, samples.begin() + used, samples.begin());
    std::fill (samples.begin() + (used - consumed), samples.begin() + used, 0.0f);
    lead -= frames;
    for (auto& source : sources)
    {
        source.position -= std::min (source.position, frames);
        if (source.oldestUnreadMs)
            *source.oldestUnreadMs += frames / framesPerMs;
    }
}
} // namespace platform
