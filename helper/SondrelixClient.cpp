/*
 * Runs the helper's side of the sibling plug-in's shared section. ClientSection calls back into
 * this class through reinitialise, startServing, becomeDormant and leaveSection, and each of these
 * resets or cancels the recorder. While the section is served, wanted keeps the helper alive on a
 * live keep-alive, a running recording or a recent record request. recordingFeed reduces each
 * loopback packet to two channels, publishes its peak and passes it to the recorder, and
 * recordingIdle drives the same protocol without audio.
 */
#include "helper/SondrelixClient.h"

#include "shared/ElapsedTime.h"
#include "shared/PublishedValues.h"
#include "shared/SectionInitialisers.h"
#include "shared/SharedField.h"

#include <algorithm>
#include <cmath>

namespace helper
{
namespace
{
// A record request older than this is stale and is ignored.
constexpr int64_t requestLifetimeMs = 15000;
constexpr int64_t stayAfterWantedMs = 10000;
// 20·log10(1e-5) is -100 dB, so peaks at or below this floor publish the silent value directly,
// which also keeps log10 away from zero.
constexpr float quietestPeak = 1e-5f;
constexpr float silentPeakDb = -100.0f;

const ClientIdentity<shared::SondrelixSection> sondrelixIdentity {
    shared::attachExistingSondrelix, shared::sondrelixVersion, "[sondrelix] ", "Sondrelix", "section version mismatch"
};
} // namespace

SondrelixClient::SondrelixClient (platform::Platform& platform, HelperLog& logToUse, const LoopbackState& loopbackState)
    : log (logToUse),
      loopback (loopbackState),
      section (platform, logToUse, loopbackState, sondrelixIdentity, *this),
      recorder (platform, logToUse)
{
}

const char* SondrelixClient::stateText() const
{
    if (! section.attached())
        return "no section";
    return section.served() ? "not wanted for 10s" : "dormant";
}

void SondrelixClient::reinitialise (shared::SondrelixSection& view)
{
    recorder.drop();
    shared::reinitialiseSondrelixSection (view);
}

void SondrelixClient::startServing (shared::SondrelixSection& view, int64_t now)
{
    // Serving starts a fresh wanted window, so the helper stays for at least stayAfterWantedMs.
    lastWantedMs = now;
    recorder.drop();
    // Counters changed before serving are taken as handled, so old start, finish and cancel
    // presses are not replayed.
    recorder.rememberCounters (view);
    shared::storeShared (view.recordingState, 0);
    const int64_t request = shared::loadShared (view.recordRequestMs);
    // A stale request is cleared; a fresh one becomes a start on the next tick.
    if (request != 0 && shared::elapsedMs (now, request) >= requestLifetimeMs)
    {
        shared::exchangeShared (view.recordRequestMs, int64_t { 0 });
    }
    else if (request != 0)
    {
        recorder.adoptPendingStart (view);
        log.line ("[sondrelix] adopting a record request made before the plugin was served");
    }
}

void SondrelixClient::becomeDormant (shared::SondrelixSection& view)
{
    if (! recorder.recording())
        return;
    recorder.drop();
    shared::storeShared (view.recordingState, 0);
    log.line ("[sondrelix] recording cancelled");
}

void SondrelixClient::leaveSection()
{
    recorder.drop();
}

bool SondrelixClient::wanted (int64_t now)
{
    auto* view = section.section();
    if (view == nullptr || ! section.served())
        return false;
    const int64_t keepAliveUntil = shared::loadShared (view->keepAliveUntilMs);
    const int64_t request = shared::loadShared (view->recordRequestMs);
    // Any one of the three reasons renews the window; without one, the helper stays until
    // stayAfterWantedMs has passed since the last renewal.
    if ((keepAliveUntil != 0 && now < keepAliveUntil) || recorder.recording()
        || (request != 0 && shared::elapsedMs (now, request) < requestLifetimeMs))
    {
        lastWantedMs = now;
        return true;
    }
    return shared::elapsedMs (now, lastWantedMs) <= stayAfterWantedMs;
}

void SondrelixClient::recordingFeed (const platform::CapturePacket& packet)
{
    auto* view = section.section();
    if (view == nullptr || ! section.served() || packet.frames == 0)
        return;
    const uint32_t frames = packet.frames;
    // The scratch buffers only grow, so later packets reuse them without allocating.
    if (left.size() < frames)
    {
        left.resize (frames);
        right.resize (frames);
    }
    const SampleLayout& layout = loopback.layout;
    // A silent or empty packet still feeds zeros, so a running recording keeps time through
    // silence.
    if (packet.silent || packet.data == nullptr || layout.channels <= 0)
    {
        std::fill_n (left.begin(), frames, 0.0f);
        std::fill_n (right.begin(), frames, 0.0f);
    }
    else
    {
        readChannel (packet.data, frames, 0, layout, left.data());
        // Mono input is copied to both channels.
        if (layout.channels == 1)
            std::copy_n (left.begin(), frames, right.begin());
        else
            readChannel (packet.data, frames, 1, layout, right.data());
    }
    // Non-finite samples are left out, as the meter leaves them out.
    const float peak = std::max (largestFiniteMagnitude (left.data(), frames), largestFiniteMagnitude (right.data(), frames));
    shared::storeShared (view->inputPeakDb,
                         peak > quietestPeak ? shared::publishableDb (20.0f * std::log10 (peak), silentPeakDb) : silentPeakDb);
    recordingTick (left.data(), right.data(), frames);
}

void SondrelixClient::recordingIdle()
{
    // With no frames the recorder still handles cancel, start and finish requests, and appends
    // nothing.
    recordingTick (nullptr, nullptr, 0);
}

void SondrelixClient::recordingTick (const float* leftSamples, const float* rightSamples, uint32_t frames)
{
    auto* view = section.section();
    if (view == nullptr || ! section.served())
        return;
    recorder.tick (*view, leftSamples, rightSamples, frames, loopback.mixRate);
}
} // namespace helper
