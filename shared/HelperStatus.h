#pragma once

#include <cstdint>

namespace shared
{
// Written by the helper into the reference-meter and sibling sections, each
// write followed at once by the section's helper heartbeat.
enum class HelperStatus : uint32_t
{
    serving = 0,          // serving this client; loopback capture not confirmed
    capturing = 1,        // serving, and the default-output loopback runs
    noRenderEndpoint = 3, // exiting: no default render endpoint
    captureFailed = 4     // exiting: COM or the loopback client failed
};
} // namespace shared
