#pragma once

#include "helper/HelperLog.h"
#include "platform/Platform.h"
#include "shared/RequestCounter.h"
#include "shared/SondrelixSection.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace helper
{
// Records the system loopback for the sibling plug-in on its start, finish and
// cancel counters, and hands the recording over as a WAV file whose path it
// publishes in the section.
class SondrelixRecorder
{
public:
    SondrelixRecorder (platform::Platform& platform, HelperLog& log);

    bool recording() const { return isRecording; }
    // Ends a recording without keeping it (the buffer's capacity stays).
    void drop();
    // Takes the section's counters as already acted on.
    void rememberCounters (shared::SondrelixSection& section);
    // Makes the next tick start a recording.
    void adoptPendingStart (shared::SondrelixSection& section);
    // One step of the protocol, with a packet reduced to two channels (none
    // on an idle loop iteration).
    void tick (shared::SondrelixSection& section, const float* left, const float* right, uint32_t frames, double rate);

private:
    void start (shared::SondrelixSection& section, double rate);
    void append (const float* left, const float* right, uint32_t frames);
    void finish (shared::SondrelixSection& section);
    std::optional<std::filesystem::path> capturesFolder();
    uint32_t recordedFrames() const;

    platform::Platform& platform;
    HelperLog& log;
    bool isRecording = false;
    double recordingRate = 0.0;
    uint32_t capacityFrames = 0;
    std::vector<float> buffer;
    shared::RequestCounterReader<uint32_t> startRequests;
    shared::RequestCounterReader<uint32_t> finishRequests;
    shared::RequestCounterReader<uint32_t> cancelRequests;
};
} // namespace helper
