#pragma once

#include "platform/AudioEndpoints.h"
#include "platform/AudioSessions.h"
#include "platform/Clock.h"
#include "platform/Desktop.h"
#include "platform/Folders.h"
#include "platform/MediaSessions.h"
#include "platform/Mutexes.h"
#include "platform/ProcessLoopback.h"
#include "platform/Processes.h"
#include "platform/Sections.h"
#include "platform/UiAutomation.h"
#include "platform/WorkerRuntime.h"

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
    // The music apps: their media sessions, windows and accessibility trees,
    // and the threads that wait on them.
    virtual MediaSessions& mediaSessions() = 0;
    virtual Desktop& desktop() = 0;
    virtual UiAutomation& uiAutomation() = 0;
    virtual WorkerRuntime& workerRuntime() = 0;
    virtual AudioSessions& audioSessions() = 0;
    virtual ProcessLoopback& processLoopback() = 0;
    // "linux" or "windows": what the page names when it says what the system
    // lacks.
    virtual const char* systemName() const = 0;
};

std::unique_ptr<Platform> makeLinuxPlatform();
} // namespace platform
