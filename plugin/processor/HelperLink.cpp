/*
 * Finds, starts and watches the audio helper program, and reads B's meter values from the memory
 * section it shares with the plug-in. mapSection creates the section and points both the
 * message-thread view and the audio-thread reader at it. It also launches the helper when no fresh
 * heartbeat answers. keepHelperRunning then remaps a broken section or relaunches a dead helper
 * with a doubling back-off. Liveness is judged only from the heartbeat field in the section,
 * against the clock's whole-second time.
 */
#include "plugin/processor/HelperLink.h"

#include "shared/ElapsedTime.h"
#include "shared/SectionOpeners.h"
#include "shared/SharedField.h"

#include <algorithm>

namespace
{
juce::String candidateUnder (platform::Folders& folders, platform::KnownFolder folder)
{
    const auto base = folders.get (folder);
    // A folder that is missing or empty gives no candidate.
    if (! base.has_value() || base->empty())
        return {};
    return juce::File (juce::String (base->string()))
        .getChildFile (helperFolderName)
        .getChildFile (helperExecutableName)
        .getFullPathName();
}
} // namespace

juce::StringArray helperExecutableCandidates (platform::Folders& folders)
{
    juce::StringArray candidates;
    if (const auto local = candidateUnder (folders, platform::KnownFolder::localAppData); local.isNotEmpty())
        candidates.add (local);
    // The Common Files path is skipped when it equals the local one, ignoring case.
    if (const auto common = candidateUnder (folders, platform::KnownFolder::commonFiles);
        common.isNotEmpty() && ! candidates.contains (common, true))
        candidates.add (common);
    return candidates;
}

juce::String findHelperExecutable (platform::Folders& folders)
{
    // existsAsFile is false for a folder of that name, so such a candidate is passed over.
    for (const auto& candidate : helperExecutableCandidates (folders))
        if (juce::File (candidate).existsAsFile())
            return candidate;
    return {};
}

HelperLink::HelperLink (ProcessorEnvironment& environmentToUse) : environment (environmentToUse) {}

HelperLink::~HelperLink()
{
    // The view is nulled before the reader's mapping is handed to the environment to keep.
    section = nullptr;
    environment.keepMapped (audioSection.takeOver());
    // The helper outlives the plug-in; it leaves once our heartbeat goes stale.
    helperProcess.reset();
}

bool HelperLink::mapSection()
{
    auto& platform = environment.platform();
    auto fresh = shared::createReferenceMeterSection (platform.sections(), platform.processes().currentProcessId(),
                                                      platform.clock().wholeSecondMs());
    if (! fresh)
        return false;

    audioSection.replace (std::move (fresh));
    section = audioSection.get();
    if (! isHelperAlive())
        launchHelper();
    return true;
}

void HelperLink::keepHelperRunning()
{
    // A section file deleted, replaced or cut short behind our back would
    // leave every later helper without us: start a new section, as on the
    // first tick.
    audioSection.letGoOfUnread();
    // A successful remap ends the tick. A failed one falls through to the liveness check on the
    // old view.
    if (! audioSection.isIntact() && mapSection())
        return;
    if (isHelperAlive())
    {
        launchBackoffMs = initialBackoffMs;
        return;
    }
    const auto now = environment.platform().clock().millisecondCounter();
    // Unsigned subtraction stays correct across counter wrap. After each failed launch the
    // back-off doubles: 4000, 8000, 16000, 32000, then 60000 ms at most.
    if (now - lastLaunchMs > (uint32_t) launchBackoffMs)
    {
        launchHelper();
        launchBackoffMs = std::min (2 * launchBackoffMs, maxBackoffMs);
    }
}

void HelperLink::launchHelper()
{
    auto& platform = environment.platform();
    // The launch time is stamped before the path check, so a missing executable also waits out the
    // back-off.
    lastLaunchMs = platform.clock().millisecondCounter();

    const auto path = findHelperExecutable (platform.folders());
    if (path.isEmpty())
        return;
    // No second copy is started while the one already started is still running.
    if (helperProcess != nullptr && helperProcess->isRunning())
        return;
    helperProcess = platform.processes().startProgram (path.toStdString());
}

bool HelperLink::isHelperAlive()
{
    if (section == nullptr)
        return false;
    const auto heartbeat = shared::loadShared (section->helperHeartbeatMs);
    // A zero heartbeat has never been written. One 5000 ms old or more is stale.
    return heartbeat != 0 && shared::elapsedMs (environment.platform().clock().wholeSecondMs(), heartbeat) < heartbeatFreshMs;
}

MeterSectionSnapshot HelperLink::readMeterSectionStatus()
{
    MeterSectionSnapshot snapshot;
    // The magic is read with acquire ordering before any other field is trusted; a missing magic
    // gives the default snapshot.
    if (section == nullptr || shared::loadShared (section->magic, std::memory_order_acquire) != shared::referenceMeterMagic)
        return snapshot;

    snapshot.helperStatus = shared::loadShared (section->helperStatus);
    snapshot.helperAlive = isHelperAlive();
    switch (shared::snapshotDisplay (*section, lastDisplay))
    {
        case shared::SnapshotResult::accepted:
            lastDisplayValid = true;
            break;
        case shared::SnapshotResult::kept:
            break;
        case shared::SnapshotResult::rejected:
            // A rejected read drops the whole snapshot, helper status included.
            return {};
    }
    // On kept, the last accepted display values are returned with the current helper state.
    if (lastDisplayValid)
        snapshot.display = lastDisplay;
    return snapshot;
}
