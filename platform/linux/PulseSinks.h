#pragma once

#include <pulse/operation.h>
#include <pulse/sample.h>

#include <cstdint>
#include <optional>
#include <string>

namespace platform
{
class PulseConnection;

// What the server says of one sink.
struct SinkFacts
{
    uint32_t index = 0;
    std::string name;
    pa_sample_spec spec {};
    std::string description;
    std::string monitorSource;
};

// The server's default sink; nothing when it names none or cannot describe it.
std::optional<SinkFacts> describeDefaultSink (PulseConnection& connection);
// The same asked for without waiting: `facts` is filled once the operation
// is done, so that other requests can travel with it.
pa_operation* requestDefaultSink (PulseConnection& connection, std::optional<SinkFacts>& facts);

// The sink mixes in floating point, so a stream turned far down keeps its
// detail in the mix and in its per-stream monitor.
bool mixesInFloat (const SinkFacts& sink);
} // namespace platform
