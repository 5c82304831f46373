#include "helper/TurnedDownSessions.h"

#include <algorithm>
#include <map>

namespace helper
{
namespace
{
bool atOrBelowTurnedDown (float volume, float turnedDown)
{
    return volume <= turnedDown || nearlyEqualVolume (volume, turnedDown);
}

// Nothing of the session is turned down: it plays at its own volume, or at
// one the user chose since.
bool holdsOwnVolume (float current, const SavedVolume& saved)
{
    return nearlyEqualVolume (current, saved.own) || ! atOrBelowTurnedDown (current, saved.turnedDown);
}
} // namespace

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
    auto& audioSessions = platform.audioSessions();
    // Unanswered, the app may still be playing turned down: try again later.
    auto listed = audioSessions.renderSessions();
    if (! listed)
        return;
    std::map<std::string, std::vector<std::shared_ptr<platform::AudioSession>>> sessionsOfSaved;
    for (auto& session : *listed)
        if (auto key = session->sessionId(); savedVolumes.contains (key))
            sessionsOfSaved[std::move (key)].push_back (std::move (session));

    std::set<std::string> askedBack;
    for (const auto& [key, appSessions] : sessionsOfSaved)
        for (const auto& session : appSessions)
            if (putBackSession (*session, savedVolumes.at (key)))
                askedBack.insert (key);
    audioSessions.applyVolumes();

    const auto before = savedVolumes.size();
    std::erase_if (savedVolumes, [&] (const auto& entry) {
        const auto& [key, saved] = entry;
        const auto live = sessionsOfSaved.find (key);
        if (live == sessionsOfSaved.end())
            return audioSessions.keepAppVolume (key, saved.own);
        const bool confirmed = std::all_of (live->second.begin(), live->second.end(), [&saved] (const auto& session) {
            const auto current = session->volume();
            return current && holdsOwnVolume (*current, saved);
        });
        if (confirmed && askedBack.contains (key))
            log.line ("[pass-through] put back an app left turned down by an earlier helper (%.3f)",
                      static_cast<double> (saved.own));
        return confirmed;
    });
    if (savedVolumes.size() != before)
        save();
}

bool TurnedDownSessions::putBackSession (platform::AudioSession& session, const SavedVolume& saved)
{
    const auto current = session.volume();
    return current && atOrBelowTurnedDown (*current, saved.turnedDown) && session.setVolume (saved.own);
}

bool TurnedDownSessions::applyTurnDown (const ProcessTree& tree, const ProcessSnapshot& snapshot)
{
    auto& audioSessions = platform.audioSessions();
    // Unanswered, no session is known to have ended: each keeps its volume
    // until a listing says otherwise.
    const auto listed = audioSessions.renderSessions();
    if (! listed)
        return false;
    std::set<std::string> seen;
    bool lowered = false;
    for (const auto& session : *listed)
        lowered = turnDownSession (session, tree, snapshot, seen) || lowered;

    const auto left = std::stable_partition (records.begin(), records.end(), [&seen] (const SessionRecord& record) {
        return seen.contains (record.instanceId);
    });
    // A session that left the tree goes back; one that ended leaves its
    // turned-down volume with the system, which starts the app's next session
    // at it: the app's own volume stays known until it is put back.
    std::for_each (left, records.end(), [this] (SessionRecord& record) {
        if (! restoreSessionVolume (record))
            keepUnconfirmed (record);
    });
    // The pass ends once the system has applied it: the capture lifted from
    // now on is of the turned-down app.
    audioSessions.applyVolumes();
    if (left != records.end())
    {
        records.erase (left, records.end());
        save();
    }
    return lowered;
}

bool TurnedDownSessions::turnDownSession (const std::shared_ptr<platform::AudioSession>& session,
                                          const ProcessTree& tree, const ProcessSnapshot& snapshot,
                                          std::set<std::string>& seen)
{
    const uint32_t processId = session->processId();
    if (processId == 0 || processId == platform.processes().currentProcessId() || ! tree.contains (processId))
        return false;
    auto instanceId = session->instanceId();
    if (instanceId.empty())
        return false;
    seen.insert (instanceId);

    const auto known = std::find_if (records.begin(), records.end(), [&instanceId] (const SessionRecord& record) {
        return record.instanceId == instanceId;
    });
    if (known != records.end())
        return turnDownAgainWhenChanged (*known);

    const auto current = session->volume();
    if (! current)
        return false;
    SessionRecord record { std::move (instanceId), session->sessionId(), session, processId, *current, 0.0f };
    if (const auto own = knownOwnVolume (record.sessionId, *current))
        record.ownVolume = *own;
    record.turnedDownVolume = record.ownVolume * turnDownFactor;
    records.push_back (record);
    save();
    const bool asked = session->setVolume (record.turnedDownVolume);
    log.line ("[pass-through] turned down %s (pid %lu, volume %.3f)", processNameUtf8 (processId, snapshot).c_str(),
              static_cast<unsigned long> (processId), static_cast<double> (record.ownVolume));
    return asked;
}

// A session that starts at or below the turned-down level of its app was
// started there by the system, which gives an app's new session the volume
// its last one had: it carries the app's own volume, from a session of the
// app turned down now or from an entry not yet put back. A saved entry of
// the app is used up either way.
std::optional<float> TurnedDownSessions::knownOwnVolume (const std::string& sessionId, float current)
{
    std::optional<float> own;
    if (const auto saved = savedVolumes.find (sessionId); saved != savedVolumes.end())
    {
        if (atOrBelowTurnedDown (current, saved->second.turnedDown))
            own = saved->second.own;
        savedVolumes.erase (saved);
    }
    for (const auto& record : records)
        if (! own && record.sessionId == sessionId && atOrBelowTurnedDown (current, record.turnedDownVolume))
            own = record.ownVolume;
    return own;
}

// The user or the app changed the volume while it was turned down: that is
// its new own volume.
bool TurnedDownSessions::turnDownAgainWhenChanged (SessionRecord& record)
{
    const auto current = record.session->volume();
    if (! current || nearlyEqualVolume (*current, record.turnedDownVolume))
        return false;
    record.ownVolume = std::min (*current, 1.0f);
    record.turnedDownVolume = record.ownVolume * turnDownFactor;
    save();
    return record.session->setVolume (record.turnedDownVolume);
}

// False when the session cannot be asked: it ended, or the system is gone.
bool TurnedDownSessions::restoreSessionVolume (SessionRecord& record)
{
    const auto current = record.session->volume();
    if (! current)
        return false;
    if (atOrBelowTurnedDown (*current, record.turnedDownVolume))
        return record.session->setVolume (record.ownVolume);
    return true;
}

void TurnedDownSessions::keepUnconfirmed (const SessionRecord& record)
{
    if (! record.sessionId.empty())
        savedVolumes.insert_or_assign (record.sessionId, SavedVolume { record.turnedDownVolume, record.ownVolume });
}

// A put-back counts once the system confirms it: every record waits in the
// saved entries until a session of the app reads its own volume, or the
// system keeps that volume for the app's next session. What the system does
// not confirm stays in the file for a later pass or the next helper.
void TurnedDownSessions::restoreAll()
{
    if (records.empty())
        return;
    std::for_each (records.begin(), records.end(), restoreSessionVolume);
    platform.audioSessions().applyVolumes();
    log.line ("[pass-through] %zu app(s) back to their own volume", records.size());
    std::for_each (records.begin(), records.end(), [this] (const SessionRecord& record) { keepUnconfirmed (record); });
    records.clear();
    retryPutBack();
    if (! savedVolumes.empty())
        log.line ("[pass-through] %zu app volume(s) kept until the sound server confirms them", savedVolumes.size());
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
