#pragma once

#include "helper/PacketSamples.h"

namespace helper
{
// What the clients need to know of the default output's loopback capture.
struct LoopbackState
{
    bool running = false; // the loopback client started
    double mixRate = 0.0;
    SampleLayout layout;
};
} // namespace helper
