/*
 * Decides whether process-tree capture can be offered, preferring the system's answer over a build
 * check.
 */
#include "helper/ProcessCaptureSupport.h"

namespace helper
{
bool supportsProcessCapture (const std::optional<platform::OsVersion>& version)
{
    if (! version)
        return false;
    // Build 19040 fails and 19041 passes. Any major version above 10 passes whatever its build.
    return version->major > 10 || (version->major == 10 && version->build > 19040);
}

bool supportsProcessCapture (platform::AudioEndpoints& audio)
{
    if (const auto capable = audio.processCaptureCapability())
        return *capable;
    return supportsProcessCapture (audio.osVersion());
}
} // namespace helper
