#pragma once

#include "helper/ClientSection.h"
#include "helper/SondrelixRecorder.h"
#include "platform/LoopbackCapture.h"
#include "shared/HelperStatus.h"
#include "shared/SondrelixSection.h"

#include <vector>

namespace helper
{
// The helper's side of the sibling plug-in's section: attach, heartbeats,
// serving and dormancy, whether the sibling still wants the helper, and the
// recordings it asks for.
class SondrelixClient : private ClientSection<shared::SondrelixSection>::Hooks
{
public:
    SondrelixClient (platform::Platform& platform, HelperLog& log, const LoopbackState& loopback);

    void attach (int64_t now) { section.attach (now); }
    void tick (int64_t now) { section.tick (now); }
    void writeStatus (shared::HelperStatus status) { section.writeStatus (status); }
    bool fresh() const { return section.fresh(); }
    // The state named in the helper's exit line.
    const char* stateText() const;

    bool wanted (int64_t now);
    // Every packet of the system loopback.
    void recordingFeed (const platform::CapturePacket& packet);
    // An idle loop iteration: the protocol goes on without audio.
    void recordingIdle();
    bool recording() const { return recorder.recording(); }

private:
    void reinitialise (shared::SondrelixSection& view) override;
    void startServing (shared::SondrelixSection& view, int64_t now) override;
    void becomeDormant (shared::SondrelixSection& view) override;
    void leaveSection() override;

    void recordingTick (const float* left, const float* right, uint32_t frames);

    HelperLog& log;
    const LoopbackState& loopback;
    ClientSection<shared::SondrelixSection> section;
    SondrelixRecorder recorder;
    int64_t lastWantedMs = 0;
    std::vector<float> left;
    std::vector<float> right;
};
} // namespace helper
