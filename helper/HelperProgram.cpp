/*
 * Runs the helper. startUp takes the process singleton, attaches both client sections, sets up COM
 * and the loopback capture of the default render endpoint, and records the mix format in loopback.
 * loop then alternates housekeeping about once a second with draining capture packets into
 * metering and recording. Every exit after COM starts goes through cleanUp, and an exit during
 * startUp also writes a status into each attached section. Housekeeping decides when to quit: on
 * losing the singleton, when both clients have gone after one was fresh, or when none adopted the
 * helper within a minute.
 */
#include "helper/HelperProgram.h"

#include "helper/HelperMain.h"
#include "helper/ProcessCaptureSupport.h"
#include "shared/SingletonMutexes.h"

#include <algorithm>
#include <string>

namespace helper
{
namespace
{
// The shortest sleep between packet polls, and the wait used while recording.
constexpr int idleSleepMs = 8;
constexpr uint32_t housekeepingIntervalMs = 999;
// 1000 ms, one past the interval: housekeepingDue fires once 1000 ms have passed, so a full idle
// wait reaches it.
constexpr int longestIdleWaitMs = static_cast<int> (housekeepingIntervalMs) + 1;
constexpr int64_t adoptionWaitMs = 60000;
constexpr std::size_t longestDeviceNameBytes = 255;

// Cut to at most `bytes` bytes without splitting a UTF-8 sequence.
std::string cutUtf8 (std::string text, std::size_t bytes)
{
    if (text.size() <= bytes)
        return text;
    std::size_t end = bytes;
    // Steps back over continuation bytes (10xxxxxx) so the cut falls at the start of a sequence.
    // For example, cutting "aé" (61 C3 A9) to 2 bytes sees A9, steps back to C3 and keeps only
    // "a".
    while (end > 0 && (static_cast<unsigned char> (text[end]) & 0xC0) == 0x80)
        --end;
    text.resize (end);
    return text;
}

bool carriesFloat (const platform::MixFormat& format)
{
    return format.formatTag == platform::formatTagIeeeFloat
           || (format.formatTag == platform::formatTagExtensible && format.extensibleSubtypeFloat);
}
} // namespace

int helperMain (platform::Platform& platform)
{
    HelperProgram program (platform);
    return program.run();
}

HelperProgram::HelperProgram (platform::Platform& platformToUse)
    : platform (platformToUse),
      log (platformToUse),
      meterClient (platformToUse, log, loopback),
      sondrelixClient (platformToUse, log, loopback),
      passThrough (platformToUse, log, meterClient)
{
}

HelperProgram::~HelperProgram() = default;

int HelperProgram::run()
{
    if (const auto exitCode = startUp())
        return *exitCode;
    return loop();
}

std::optional<int> HelperProgram::startUp()
{
    startSecond = platform.clock().wholeSecondMs() / 1000;

    // Any outcome other than created ends the process with 0 before anything else is set up.
    auto singleton = platform.mutexes().createOwned (shared::helperSingletonMutexName);
    if (singleton.outcome != platform::MutexOutcome::created)
    {
        log.line ("exiting immediately: another helper already holds the singleton");
        return 0;
    }
    processSingleton = std::move (singleton.mutex);

    log.line ("=== Quorvale Ruvezud Audio Helper starting === (log dir %s, session-qualified on Server)",
              log.directory().c_str());

    const int64_t now = platform.clock().wholeSecondMs();
    // The clients attach before COM starts so that a COM failure can still be reported through
    // their status; writeStatus does nothing for a client that did not attach.
    meterClient.attach (now);
    sondrelixClient.attach (now);

    auto& audio = platform.audioEndpoints();
    if (! audio.initialiseCom())
    {
        log.line ("exiting: CoInitializeEx failed");
        meterClient.writeStatus (shared::HelperStatus::captureFailed);
        sondrelixClient.writeStatus (shared::HelperStatus::captureFailed);
        return 1;
    }
    passThrough.startUp (supportsProcessCapture (audio));

    endpoint = audio.openDefaultRender();
    if (endpoint == nullptr)
        return exitWithStatus ("exiting: no default render endpoint", shared::HelperStatus::noRenderEndpoint);
    capture = endpoint->startLoopback();
    if (capture == nullptr)
        return exitWithStatus ("exiting: loopback client failed to start", shared::HelperStatus::captureFailed);

    const auto& format = endpoint->mixFormat();
    loopback.running = true;
    loopback.mixRate = format.sampleRate;
    loopback.layout = { format.channels, format.bitsPerSample, carriesFloat (format) };
    logEndpoint();
    return std::nullopt;
}

void HelperProgram::logEndpoint()
{
    if (const auto name = endpoint->friendlyName())
        log.line ("capturing loopback from default render endpoint: \"%s\"",
                  cutUtf8 (*name, longestDeviceNameBytes).c_str());
    const auto& format = endpoint->mixFormat();
    log.line ("mix format: %lu Hz, %u ch, %u bits, formatTag 0x%x", static_cast<unsigned long> (format.sampleRate),
              static_cast<unsigned> (format.channels), static_cast<unsigned> (format.bitsPerSample),
              static_cast<unsigned> (format.formatTag));
}

int HelperProgram::exitWithStatus (const char* line, shared::HelperStatus status)
{
    log.line ("%s", line);
    meterClient.writeStatus (status);
    sondrelixClient.writeStatus (status);
    cleanUp();
    return 1;
}

int HelperProgram::exitCaptureStopped()
{
    log.line ("exiting: loopback stopped delivering (GetNextPacketSize failed)");
    cleanUp();
    return 0;
}

void HelperProgram::cleanUp()
{
    // The pass-through is cleaned up first; capture is stopped before the endpoint is released,
    // and COM is shut down last.
    passThrough.cleanUp();
    if (capture != nullptr)
        capture->stop();
    capture.reset();
    endpoint.reset();
    platform.audioEndpoints().uninitialiseCom();
}

int HelperProgram::loop()
{
    for (;;)
    {
        if (housekeepingDue())
        {
            if (const char* reason = housekeeping())
            {
                log.line ("exiting: %s (duoflect: %s; sondrelix: %s)", reason, meterClient.stateText(),
                          sondrelixClient.stateText());
                cleanUp();
                return 0;
            }
        }

        // An empty result means capture has failed, and zero means no packet is pending.
        const auto packetFrames = capture->nextPacketSize();
        if (! packetFrames)
            return exitCaptureStopped();
        // Reset requests and the pass-through run on every poll, idle or not, before any packet is
        // handled.
        meterClient.applyResetRequests();
        passThrough.tick (loopback.mixRate);
        if (*packetFrames == 0)
        {
            capture->waitForPacket (platform.clock(), idleWaitMs());
            sondrelixClient.recordingIdle();
            continue;
        }
        if (const auto exitCode = drainPackets (*packetFrames))
            return *exitCode;
    }
}

bool HelperProgram::housekeepingDue()
{
    const uint32_t counter = platform.clock().millisecondCounter();
    // Unsigned subtraction still works when the 32-bit counter wraps: a counter of 5 after
    // 4294967000 gives 301. The first call is always due.
    if (lastHousekeepingCounter && static_cast<uint32_t> (counter - *lastHousekeepingCounter) <= housekeepingIntervalMs)
        return false;
    lastHousekeepingCounter = counter;
    return true;
}

// A recording under way is fed every few milliseconds and the pass-through
// says how long it can wait; otherwise nothing is due before the next packet
// or the next housekeeping, so the helper sleeps until one of them.
int HelperProgram::idleWaitMs() const
{
    if (sondrelixClient.recording() || ! lastHousekeepingCounter)
        return idleSleepMs;
    const uint32_t sinceHousekeeping = platform.clock().millisecondCounter() - *lastHousekeepingCounter;
    // For example, 300 ms after housekeeping the wait is 1000 − 300 = 700. It is lowered to the
    // pass-through limit if that is smaller, and never goes below 8; past 1000 ms it is 0 and
    // becomes 8.
    int wait = longestIdleWaitMs - static_cast<int> (std::min<uint32_t> (sinceHousekeeping, longestIdleWaitMs));
    if (const auto passThroughLimit = passThrough.longestIdleMs())
        wait = std::min (wait, *passThroughLimit);
    return std::max (wait, idleSleepMs);
}

const char* HelperProgram::housekeeping()
{
    // Its lock file deleted or replaced, the singleton may have passed to a
    // newer helper: two helpers never serve at once.
    if (! processSingleton->stillHeld())
        return "another helper holds the singleton now";
    const int64_t now = platform.clock().wholeSecondMs();
    // Clients are ticked only here, so their heartbeats and serve decisions update about once a
    // second.
    meterClient.tick (now);
    sondrelixClient.tick (now);
    if (meterClient.fresh() || sondrelixClient.fresh())
        clientEverFresh = true;

    // Either client still in use keeps the helper running. Once any client has been fresh, losing
    // both ends the helper. Until then it waits more than 60 s counted in whole seconds, so it
    // exits at 61.
    if (sondrelixClient.wanted (now) || meterClient.served())
        return nullptr;
    if (clientEverFresh)
        return "no client active";
    if ((now / 1000 - startSecond) * 1000 > adoptionWaitMs)
        return "no plugin ever adopted this helper";
    return nullptr;
}

std::optional<int> HelperProgram::drainPackets (uint32_t packetFrames)
{
    while (packetFrames != 0)
    {
        const auto packet = capture->getBuffer();
        if (! packet)
        {
            // The packet stays pending; the next iteration tries again.
            platform.clock().sleepMs (idleSleepMs);
            return std::nullopt;
        }
        meterAndRecord (*packet);
        // Each packet is released only after metering and recording have read it.
        capture->releaseBuffer (packet->frames);

        const auto next = capture->nextPacketSize();
        if (! next)
            return exitCaptureStopped();
        packetFrames = *next;
    }
    return std::nullopt;
}

void HelperProgram::meterAndRecord (const platform::CapturePacket& packet)
{
    // While the pass-through captures, loopback packets are not metered; recording gets every
    // packet either way.
    if (! passThrough.capturing())
        meterClient.meterPacket (packet, loopback.layout);
    sondrelixClient.recordingFeed (packet);
}
} // namespace helper
