/*
 * Takes one client section through attach, a per-tick validity check, and the choice between
 * serving and dormancy. tick first drops a section whose client mutex or file is gone, then tries
 * to attach, checks the layout, stamps the helper heartbeat, and judges the plugin heartbeat
 * against the freshness windows. isServed and isFresh carry the outcome from tick to tick and are
 * cleared on every detach or grace restart. The template bodies live here and compile only for the
 * two section types instantiated at the end.
 */
#include "helper/ClientSection.h"

#include "shared/ElapsedTime.h"
#include "shared/ReferenceMeterSection.h"
#include "shared/SectionInitialisers.h"
#include "shared/SharedField.h"
#include "shared/SondrelixSection.h"

namespace helper
{
namespace
{
// A plugin beat up to 10 s old counts as fresh.
constexpr int64_t heartbeatFreshMs = 10000;
// Both stamps come from this machine's clock in whole seconds: a beat written
// just after our reading is at most a second ahead. One further ahead would
// keep the helper serving a plug-in that is gone, for as long as it says.
constexpr int64_t heartbeatAheadMs = 2000;
// A section whose plugin has not beaten yet is served for up to 60 s after an attach or a
// re-initialisation.
constexpr int64_t unbeatenGraceMs = 60000;
} // namespace

template <typename Section>
ClientSection<Section>::ClientSection (platform::Platform& platformToUse, HelperLog& logToUse,
                                       const LoopbackState& loopbackState,
                                       const ClientIdentity<Section>& clientIdentity, Hooks& clientHooks)
    : platform (platformToUse), log (logToUse), loopback (loopbackState), identity (clientIdentity), hooks (clientHooks)
{
}

template <typename Section>
void ClientSection<Section>::restartGrace (int64_t now)
{
    // Clearing isServed means that, if the next tick serves, it logs and calls startServing again.
    attachTimeMs = now;
    isFresh = false;
    isServed = false;
}

template <typename Section>
void ClientSection<Section>::attach (int64_t now)
{
    // While already attached no attempt is made, so the grace window is not restarted.
    if (attached())
        return;
    auto attachment = identity.attachExisting (platform.sections(), platform.mutexes(), clientMutex);
    switch (attachment.outcome)
    {
        case shared::AttachOutcome::attached:
            view = std::move (attachment.section);
            restartGrace (now);
            log.line ("%sattached section", identity.logPrefix);
            waitingLogged = false;
            break;
        case shared::AttachOutcome::olderHelper:
            // Both log-once flags stop the same line from being written every second while a
            // condition lasts; waitingLogged is cleared on attach, so a later wait logs again.
            if (! olderHelperLogged)
                log.line ("%san older %s Audio Helper is running -- leaving the section to it", identity.logPrefix,
                          identity.productName);
            olderHelperLogged = true;
            break;
        case shared::AttachOutcome::wrongLayout:
            if (! waitingLogged)
                log.line ("%ssection exists but is not initialised as v%u yet -- waiting", identity.logPrefix,
                          static_cast<unsigned> (identity.version));
            waitingLogged = true;
            break;
        // A missing section or a failed map is retried silently on the next tick.
        case shared::AttachOutcome::noSection:
        case shared::AttachOutcome::mapFailed:
            break;
    }
}

template <typename Section>
void ClientSection<Section>::detach (const char* reason)
{
    log.line ("%sdetached: %s", identity.logPrefix, reason);
    // leaveSection runs while view still maps the section, before it is released.
    hooks.leaveSection();
    view = {};
    isFresh = false;
    isServed = false;
}

template <typename Section>
void ClientSection<Section>::leaveWhatIsNoLongerOurs()
{
    if (! attached())
        return;
    // A null clientMutex means no mutex came with the attach, so only the file check applies; the
    // mutex is dropped before detach runs the leaveSection hook.
    if (clientMutex != nullptr && ! clientMutex->stillHeld())
    {
        clientMutex.reset();
        detach ("another helper owns the client's mutex now");
    }
    else if (! view.isIntact())
    {
        detach ("the section's file was replaced or cut short");
    }
}

template <typename Section>
void ClientSection<Section>::tick (int64_t now)
{
    leaveWhatIsNoLongerOurs();
    attach (now);
    if (! attached())
        return;
    // A layout lost before serving starts is detached and attached again later. One lost while
    // serving is rewritten in place, and the grace window restarts, which clears isServed so
    // startServing runs again below.
    if (! shared::holdsLayout (*view))
    {
        if (! isServed)
        {
            detach (identity.mismatchReason);
            return;
        }
        log.line ("%s%s -- re-initialising it, as a relaunched helper would", identity.logPrefix,
                  identity.mismatchReason);
        hooks.reinitialise (*view);
        restartGrace (now);
    }
    // The helper heartbeat is stamped on every tick while attached, whether served or not.
    shared::storeShared (view->helperHeartbeatMs, now);

    const int64_t pluginBeat = shared::loadShared (view->pluginHeartbeatMs);
    const int64_t beatAge = shared::elapsedMs (now, pluginBeat);
    // A beatAge from 0 to 10000 is fresh, and so is a negative age down to -2000, a beat ahead of
    // now; 10001 or -2001 is not, and a zero beat never is.
    isFresh = pluginBeat != 0 && beatAge <= heartbeatFreshMs && beatAge >= -heartbeatAheadMs;
    // Grace applies only when no beat has ever been written; a stale nonzero beat ends serving at
    // once.
    const bool serve = isFresh || (pluginBeat == 0 && shared::elapsedMs (now, attachTimeMs) <= unbeatenGraceMs);

    if (serve && ! isServed)
    {
        log.line ("%splugin present (%s) -- serving it", identity.logPrefix,
                  isFresh ? "heartbeat fresh" : "not beating yet, 60s grace");
        writeStatus (shared::HelperStatus::serving);
        hooks.startServing (*view, now);
        // startServing runs between the serving and capturing writes; capturing is written only
        // when the loopback is already running.
        if (loopback.running)
            writeStatus (shared::HelperStatus::capturing);
        isServed = true;
    }
    else if (! serve && isServed)
    {
        log.line ("%s%s -- client dormant", identity.logPrefix,
                  pluginBeat == 0 ? "no plugin adopted this section" : "plugin heartbeat stale");
        hooks.becomeDormant (*view);
        isServed = false;
    }
}

template <typename Section>
void ClientSection<Section>::writeStatus (shared::HelperStatus status)
{
    if (! attached())
        return;
    shared::storeShared (view->helperStatus, static_cast<uint32_t> (status));
    // Each status write also refreshes the helper heartbeat from the clock, so a status written
    // outside tick, as on exit, carries a current stamp.
    shared::storeShared (view->helperHeartbeatMs, platform.clock().wholeSecondMs());
}

template class ClientSection<shared::ReferenceMeterSection>;
template class ClientSection<shared::SondrelixSection>;
} // namespace helper
