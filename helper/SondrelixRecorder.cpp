/*
 * Drives a two-channel recording from three request counters in the sibling's section and writes
 * it out as a float WAV. Each tick takes a cancel, then a start, then either a finish or the
 * packet's samples, in that order. Samples are interleaved left and right in one buffer up to a
 * capacity set at start. finish writes the file, publishes its path and leaves recordingState at
 * finished, failed or idle for the sibling to read.
 */
#include "helper/SondrelixRecorder.h"

#include "helper/FloatWavFile.h"
#include "platform/PrivateFiles.h"
#include "shared/SequencedText.h"
#include "shared/SharedField.h"

#include <algorithm>

namespace helper
{
namespace
{
// Values stored in the section's recordingState for the sibling to read.
enum RecordingState : int32_t
{
    idle = 0,
    running = 1,
    finished = 2,
    failed = 3
};

// Bounds for the sibling's requested maximum length, in seconds.
constexpr int32_t shortestSeconds = 5;
constexpr int32_t longestSeconds = 60;

void setState (shared::SondrelixSection& section, RecordingState state)
{
    shared::storeShared (section.recordingState, static_cast<int32_t> (state));
}

void publishRecordingPath (shared::SondrelixSection& section, const std::string& path)
{
    shared::writeSequencedText (section.pathSequence, section.capturePath, path);
}
} // namespace

SondrelixRecorder::SondrelixRecorder (platform::Platform& platformToUse, HelperLog& logToUse)
    : platform (platformToUse), log (logToUse)
{
}

uint32_t SondrelixRecorder::recordedFrames() const
{
    // The buffer holds two floats per frame.
    return static_cast<uint32_t> (buffer.size() / 2);
}

void SondrelixRecorder::drop()
{
    isRecording = false;
    buffer.clear();
}

void SondrelixRecorder::rememberCounters (shared::SondrelixSection& section)
{
    startRequests.remember (shared::loadShared (section.startCounter));
    finishRequests.remember (shared::loadShared (section.finishCounter));
    cancelRequests.remember (shared::loadShared (section.cancelCounter));
}

void SondrelixRecorder::adoptPendingStart (shared::SondrelixSection& section)
{
    // Remembering one less than the current count makes the current count read as one unseen
    // start; unsigned arithmetic wraps correctly when the count is 0.
    startRequests.remember (shared::loadShared (section.startCounter) - 1u);
}

void SondrelixRecorder::tick (shared::SondrelixSection& section, const float* left, const float* right,
                              uint32_t frames, double rate)
{
    // Cancel is taken first, so a cancel and a start seen in the same tick leave a new recording
    // running.
    if (cancelRequests.takeChange (section.cancelCounter) && isRecording)
    {
        drop();
        setState (section, idle);
        log.line ("[sondrelix] recording cancelled");
    }

    // A start while already recording restarts from an empty buffer.
    if (startRequests.takeChange (section.startCounter))
        start (section, rate);

    if (! isRecording)
        return;

    // A finish request ends the recording without taking this packet.
    if (! finishRequests.takeChange (section.finishCounter))
    {
        append (left, right, frames);
        shared::storeShared (section.recordedSeconds, static_cast<float> (recordedFrames() / recordingRate));
        // Reaching capacity falls through to finish in the same tick.
        if (recordedFrames() < capacityFrames)
            return;
    }
    finish (section);
}

void SondrelixRecorder::start (shared::SondrelixSection& section, double rate)
{
    // The request timestamp is cleared once acted on, so SondrelixClient no longer treats it as
    // pending.
    shared::exchangeShared (section.recordRequestMs, int64_t { 0 });
    // A finish press made before this start must not end the new recording.
    finishRequests.remember (shared::loadShared (section.finishCounter));
    isRecording = true;
    recordingRate = rate;
    const int32_t seconds = std::clamp (shared::loadShared (section.maxSeconds), shortestSeconds, longestSeconds);
    // For example, 60 s at 48000 Hz gives 2,880,000 frames, and the reserve is twice that because
    // samples are interleaved.
    capacityFrames = static_cast<uint32_t> (seconds * rate);
    buffer.clear();
    buffer.reserve (2 * static_cast<std::size_t> (capacityFrames));
    shared::storeShared (section.recordedSeconds, 0.0f);
    setState (section, running);
    log.line ("[sondrelix] recording started (max %ds at %.0fHz)", seconds, rate);
}

void SondrelixRecorder::append (const float* left, const float* right, uint32_t frames)
{
    // Never takes more than the remaining capacity; an idle tick passes 0 frames, so null pointers
    // are never read.
    const uint32_t taken = std::min (capacityFrames - recordedFrames(), frames);
    for (uint32_t i = 0; i < taken; ++i)
    {
        buffer.push_back (left[i]);
        buffer.push_back (right[i]);
    }
}

void SondrelixRecorder::finish (shared::SondrelixSection& section)
{
    isRecording = false;
    // A recording finished before any samples arrived reports idle, as a cancel would.
    if (buffer.empty())
    {
        setState (section, idle);
        log.line ("[sondrelix] recording cancelled");
        return;
    }
    const auto folder = capturesFolder();
    if (! folder)
    {
        buffer.clear();
        setState (section, failed);
        log.line ("[sondrelix] recording FAILED: no captures folder");
        return;
    }
    // Each recording overwrites the same capture.wav.
    const std::string path = (*folder / "capture.wav").string();
    const bool written = writeFloatWav (path, buffer, recordingRate);
    const uint32_t frames = recordedFrames();
    buffer.clear();
    if (! written)
    {
        setState (section, failed);
        log.line ("[sondrelix] recording FAILED to write %s", path.c_str());
        return;
    }
    // The path is published before the state turns finished, so a reader that sees finished finds
    // the new path.
    publishRecordingPath (section, path);
    setState (section, finished);
    log.line ("[sondrelix] recording finished: %s (%d frames)", path.c_str(), static_cast<int> (frames));
}

// A folder that cannot be created shows up as a failed write.
std::optional<std::filesystem::path> SondrelixRecorder::capturesFolder()
{
    const auto appData = platform.folders().get (platform::KnownFolder::roamingAppData);
    // A missing or empty app-data folder gives no captures folder, and finish reports the
    // recording as failed.
    if (! appData || appData->empty())
        return std::nullopt;
    const auto folder = *appData / "Sondrelix" / "captures";
    platform::createPrivateFolder (folder);
    return folder;
}
} // namespace helper
