#pragma once

#include "platform/Platform.h"
#include "platform/sim/SimAppAudio.h"
#include "platform/sim/SimAudioEndpoints.h"
#include "platform/sim/SimClock.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimFolders.h"
#include "platform/sim/SimMediaSessions.h"
#include "platform/sim/SimMutexes.h"
#include "platform/sim/SimProcesses.h"
#include "platform/sim/SimSections.h"
#include "platform/sim/SimWorkerRuntime.h"

namespace platform::sim
{
// The scripted world as one platform; each accessor hands out the simulated
// part itself so that a test can script it.
class SimPlatform : public Platform
{
public:
    SimClock& clock() override { return simClock; }
    SimSections& sections() override { return simSections; }
    SimMutexes& mutexes() override { return simMutexes; }
    SimProcesses& processes() override { return simProcesses; }
    SimFolders& folders() override { return simFolders; }
    SimAudioEndpoints& audioEndpoints() override { return simAudioEndpoints; }
    SimMediaSessions& mediaSessions() override { return simMediaSessions; }
    SimDesktop& desktop() override { return simDesktop; }
    SimUiAutomation& uiAutomation() override { return simUiAutomation; }
    SimWorkerRuntime& workerRuntime() override { return simWorkerRuntime; }
    SimAppAudio& audioSessions() override { return simAppAudio; }
    SimAppAudio& processLoopback() override { return simAppAudio; }
    // The scripted world is shaped like Windows.
    const char* systemName() const override { return "windows"; }
    // Both of the above: the sessions and the loopback that hears them.
    SimAppAudio& appAudio() { return simAppAudio; }

private:
    SimClock simClock;
    SimSections simSections;
    SimMutexes simMutexes;
    SimProcesses simProcesses;
    SimFolders simFolders;
    SimAudioEndpoints simAudioEndpoints { simClock };
    SimMediaSessions simMediaSessions;
    SimDesktop simDesktop;
    SimUiAutomation simUiAutomation { simDesktop };
    SimWorkerRuntime simWorkerRuntime;
    SimAppAudio simAppAudio { simClock, simProcesses };
};
} // namespace platform::sim
