#pragma once

#include "platform/AudioEndpoints.h"
#include "platform/Clock.h"
#include "platform/Folders.h"
#include "platform/Mutexes.h"
#include "platform/Processes.h"
#include "platform/Sections.h"

#include <memory>

namespace platform
{
// Everything the programs ask of the operating system. Program bodies take it
// as a parameter so that tests can run them against the simulated world.
class Platform
{
public:
    virtual ~Platform() = default;
    virtual Clock& clock() = 0;
    virtual Sections& sections() = 0;
    virtual Mutexes& mutexes() = 0;
    virtual Processes& processes() = 0;
    virtual Folders& folders() = 0;
    virtual AudioEndpoints& audioEndpoints() = 0;
};

std::unique_ptr<Platform> makeLinuxPlatform();
} // namespace platform
