#include "helper/TurnedDownSessions.h"

#include <algorithm>

namespace helper
{
TurnedDownSessions::TurnedDownSessions (platform::Platform& platformToUse, HelperLog& logToUse)
    : platform (platformToUse), log (logToUse)
{
}

TurnedDownSessions::~TurnedDownSessions() = default;

void TurnedDownSessions::putBackAtStartUp()
{
    volumesPath = passThroughVolumesPath (platform.folders());
    if (! volumesPath)
        return;
    savedVolumes = loadVolumesFile (*volumesPath);
    if (savedVolumes.empty())
        return;
    log.line ("[pass-through] %zu app volume(s) from an earlier helper to put back", savedVolumes.size());
    retryPutBack();
}

void TurnedDownSessions::retryPutBack()
{
    if (savedVolumes.empty())
        return;
    bool changed = false;
    auto& audioSessions = platform.audioSessions();
    for (const auto& session : audioSessions.renderSessions())
        changed = putBackSession (*session) || changed;
    audioSessions.applyVolumes();
    if (changed)
        save();
}

bool TurnedDownSessions::putBackSession (platform::AudioSession& session)
{
    const auto saved = savedVolumes.find (session.sessionId());
    if (saved == savedVolumes.end())
        return false;
    const auto current = session.volume();
    if (current && nearlyEqualVolume (*current, saved->second.turnedDown))
    {
        session.setVolume (saved->second.own);
        log.line ("[pass-through] put back an app left turned down by an earlier helper (%.3f)",
                  static_cast<double> (saved->second.own));
    }
    savedVolumes.erase (saved);
    return true;
}

void TurnedDownSessions::applyTurnDown (const ProcessTree& tree, const ProcessSnapshot& snapshot)
{
    std::set<std::string> seen;
    auto& audioSessions = platform.audioSessions();
    for (const auto& session : audioSessions.renderSessions())
        turnDownSession (session, tree, snapshot, seen);

    const auto left = std::stable_partition (records.begin(), records.end(), [&seen] (const SessionRecord& record) {
        return seen.contains (record.instanceId);
    });
    std::for_each (left, records.end(), restoreSessionVolume);
    // The pass ends once the system has applied it: the capture lifted from
    // now on is of the turned-down app.
    audioSessions.applyVolumes();
    if (left == records.end())
        return;
    records.erase (left, records.end());
    save();
}

void TurnedDownSessions::turnDownSession (const std::shared_ptr<platform::AudioSession>& session,
                                          const ProcessTree& tree, const ProcessSnapshot& snapshot,
                                          std::set<std::string>& seen)
{
    const uint32_t processId = session->processId();
    if (processId == 0 || processId == platform.processes().currentProcessId() || ! tree.contains (processId))
        return;
    auto instanceId = session->instanceId();
    if (instanceId.empty())
        return;
    seen.insert (instanceId);

    const auto known = std::find_if (records.begin(), records.end(), [&instanceId] (const SessionRecord& record) {
        return record.instanceId == instanceId;
    });
    if (known != records.end())
    {
        turnDownAgainWhenChanged (*known);
        return;
    }

    const auto current = session->volume();
    if (! current)
        return;
    SessionRecord record { std::move (instanceId), session->sessionId(), session, processId, *current, 0.0f };
    if (const auto saved = savedVolumes.find (record.sessionId); saved != savedVolumes.end())
    {
        // Still turned down by an earlier helper: its own volume is the one to keep.
        if (nearlyEqualVolume (*current, saved->second.turnedDown))
            record.ownVolume = saved->second.own;
        savedVolumes.erase (saved);
    }
    record.turnedDownVolume = record.ownVolume * turnDownFactor;
    records.push_back (record);
    save();
    session->setVolume (record.turnedDownVolume);
    log.line ("[pass-through] turned down %s (pid %lu, volume %.3f)", processNameUtf8 (processId, snapshot).c_str(),
              static_cast<unsigned long> (processId), static_cast<double> (record.ownVolume));
}

// The user or the app changed the volume while it was turned down: that is
// its new own volume.
void TurnedDownSessions::turnDownAgainWhenChanged (SessionRecord& record)
{
    const auto current = record.session->volume();
    if (! current || nearlyEqualVolume (*current, record.turnedDownVolume))
        return;
    record.ownVolume = std::min (*current, 1.0f);
    record.turnedDownVolume = record.ownVolume * turnDownFactor;
    save();
    record.session->setVolume (record.turnedDownVolume);
}

void TurnedDownSessions::restoreSessionVolume (SessionRecord& record)
{
    const auto current = record.session->volume();
    if (current && nearlyEqualVolume (*current, record.turnedDownVolume))
        record.session->setVolume (record.ownVolume);
}

void TurnedDownSessions::restoreAll()
{
    if (records.empty())
        return;
    std::for_each (records.begin(), records.end(), restoreSessionVolume);
    platform.audioSessions().applyVolumes();
    log.line ("[pass-through] %zu app(s) back to their own volume", records.size());
    records.clear();
    save();
}

void TurnedDownSessions::save()
{
    if (! volumesPath)
        volumesPath = passThroughVolumesPath (platform.folders());
    if (! volumesPath)
        return;
    std::vector<VolumeLine> lines;
    for (const auto& record : records)
        if (! record.sessionId.empty())
            lines.emplace_back (record.sessionId, SavedVolume { record.turnedDownVolume, record.ownVolume });
    lines.insert (lines.end(), savedVolumes.begin(), savedVolumes.end());
    saveVolumesFile (*volumesPath, lines);
}
} // namespace helper
