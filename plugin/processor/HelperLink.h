#pragma once

#include "plugin/processor/AudioReadSection.h"
#include "plugin/processor/ProcessorEnvironment.h"
#include "shared/DisplayPublish.h"
#include "shared/ReferenceMeterSection.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

inline constexpr const char* helperExecutableName = "Quorvale Ruvezud Audio Helper";
inline constexpr const char* helperFolderName = "Quorvale Ruvezud";

// Where the helper program may be installed, in order of preference: under
// the user's local application data, then under Common Files. A folder the
// system cannot name gives no candidate.
juce::StringArray helperExecutableCandidates (platform::Folders& folders);
// The first candidate that exists as a file (not a folder), or empty.
juce::String findHelperExecutable (platform::Folders& folders);

// One consistent reading of B's display fields, with the helper's state at
// the time of the read. The defaults are what the page shows without a helper.
struct MeterSectionSnapshot
{
    bool helperAlive = false;
    uint32_t helperStatus = 0;
    shared::DisplayValues display;

    // B's integrated loudness before the helper's normalising gain.
    float playedLufs() const { return display.integratedLufs - display.appliedGainDb; }
    double packetCount() const { return (double) (uint64_t) display.packetCount; }
};

// The plug-in's link to the audio helper: its view of the reference-meter
// section, the helper it started, and the launch back-off. Message thread,
// except `audioSection`, which the audio thread reads.
class HelperLink
{
public:
    static constexpr int32_t initialBackoffMs = 4000;
    static constexpr int32_t maxBackoffMs = 60000;
    static constexpr int64_t heartbeatFreshMs = 5000;

    explicit HelperLink (ProcessorEnvironment& environment);
    ~HelperLink();

    HelperLink (const HelperLink&) = delete;
    HelperLink& operator= (const HelperLink&) = delete;

    // Creates or opens the section and takes a view; on the mapping tick the
    // instance announces itself (process id, heartbeat, the three reset
    // requests) and starts the helper at once when none answers.
    // [message thread]
    bool mapSection();
    // On later ticks: a section whose name leads elsewhere now is mapped
    // afresh; a live helper resets the back-off; otherwise a new start is
    // tried once the back-off has passed, and the back-off doubles.
    // [message thread]
    void keepHelperRunning();

    // [message thread]
    void launchHelper();
    bool isHelperAlive();

    // B's display fields under the publish sequence; while the helper is busy
    // writing through every attempt, the last accepted values with the
    // current helper state. [message thread] only: it keeps that cache.
    MeterSectionSnapshot readMeterSectionStatus();

    // [message thread] The mapped view, null until mapped; its fields are
    // shared with the helper process and read and written through atomics.
    shared::ReferenceMeterSection* section = nullptr;
    // [message thread: replace, get; audio thread: beginRead, endRead]
    AudioReadSection<shared::ReferenceMeterSection> audioSection;
    // [message thread] The launch back-off and the helper it started.
    uint32_t lastLaunchMs = 0;
    int32_t launchBackoffMs = initialBackoffMs;
    std::unique_ptr<platform::StartedProgram> helperProcess;

private:
    ProcessorEnvironment& environment;
    // [message thread] The cache readMeterSectionStatus keeps.
    shared::DisplayValues lastDisplay;
    bool lastDisplayValid = false;
};
