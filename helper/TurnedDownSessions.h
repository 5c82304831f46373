#pragma once

#include "helper/HelperLog.h"
#include "helper/ReferenceProcess.h"
#include "helper/VolumesFile.h"
#include "platform/AudioSessions.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace helper
{
// The reference app's audio sessions this helper has turned down to 1/100000
// of their own volume, the own volumes an earlier helper left in the volumes
// file, and putting all of them back. The file is always written before a
// volume is changed, so a crash in between never loses an own volume.
class TurnedDownSessions
{
public:
    static constexpr float turnDownFactor = 1e-5f;

    TurnedDownSessions (platform::Platform& platform, HelperLog& log);
    ~TurnedDownSessions();

    // Start-up: reads the file an earlier helper left and puts back what it can.
    void putBackAtStartUp();
    // Turns down every session of the tree, and restores the sessions that
    // left it or ended. True when it lowered a session: the system confirmed
    // that change once it returns.
    bool applyTurnDown (const ProcessTree& tree, const ProcessSnapshot& snapshot);
    // Every turned-down session back to its own volume, unless someone changed
    // it; what the system does not confirm stays saved for a later pass.
    void restoreAll();
    bool hasSavedVolumes() const { return ! savedVolumes.empty(); }
    // Another put-back pass for the saved entries: each is dropped once the
    // system confirmed the app's own volume.
    void retryPutBack();

private:
    struct SessionRecord
    {
        std::string instanceId;
        std::string sessionId;
        std::shared_ptr<platform::AudioSession> session;
        uint32_t processId = 0;
        float ownVolume = 1.0f;
        float turnedDownVolume = turnDownFactor;
    };

    bool turnDownSession (const std::shared_ptr<platform::AudioSession>& session, const ProcessTree& tree,
                          const ProcessSnapshot& snapshot, std::set<std::string>& seen);
    std::optional<float> knownOwnVolume (const std::string& sessionId, float current);
    bool turnDownAgainWhenChanged (SessionRecord& record);
    static bool restoreSessionVolume (SessionRecord& record);
    void keepUnconfirmed (const SessionRecord& record);
    static bool putBackSession (platform::AudioSession& session, const SavedVolume& saved);
    void save();

    platform::Platform& platform;
    HelperLog& log;
    std::optional<std::filesystem::path> volumesPath;
    std::vector<SessionRecord> records;
    SavedVolumes savedVolumes;
};
} // namespace helper
