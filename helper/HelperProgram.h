#pragma once

#include "helper/HelperLog.h"
#include "helper/LoopbackState.h"
#include "helper/PassThrough.h"
#include "helper/ReferenceMeterClient.h"
#include "helper/SondrelixClient.h"
#include "platform/Platform.h"

#include <memory>
#include <optional>

namespace helper
{
// The helper's one thread: start-up, the polling loop over the default
// output's loopback with the once-a-second housekeeping, and the exits.
class HelperProgram
{
public:
    explicit HelperProgram (platform::Platform& platform);
    ~HelperProgram();

    int run();

private:
    // The exit code when start-up ends the process.
    std::optional<int> startUp();
    int loop();
    bool housekeepingDue();
    int idleWaitMs() const;
    // The reason to exit, when there is one.
    const char* housekeeping();
    // The exit code when the capture stopped delivering.
    std::optional<int> drainPackets (uint32_t packetFrames);
    void meterAndRecord (const platform::CapturePacket& packet);
    int exitWithStatus (const char* line, shared::HelperStatus status);
    int exitCaptureStopped();
    void logEndpoint();
    void cleanUp();

    platform::Platform& platform;
    HelperLog log;
    LoopbackState loopback;
    ReferenceMeterClient meterClient;
    SondrelixClient sondrelixClient;
    PassThrough passThrough;

    std::unique_ptr<platform::NamedMutex> processSingleton;
    std::unique_ptr<platform::RenderEndpoint> endpoint;
    std::unique_ptr<platform::LoopbackCapture> capture;
    int64_t startSecond = 0;
    bool clientEverFresh = false;
    std::optional<uint32_t> lastHousekeepingCounter;
};
} // namespace helper
