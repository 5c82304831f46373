#pragma once

#include "platform/Platform.h"
#include "platform/sim/SimAudioEndpoints.h"
#include "platform/sim/SimClock.h"
#include "platform/sim/SimFolders.h"
#include "platform/sim/SimMutexes.h"
#include "platform/sim/SimProcesses.h"
#include "platform/sim/SimSections.h"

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

private:
    SimClock simClock;
    SimSections simSections;
    SimMutexes simMutexes;
    SimProcesses simProcesses;
    SimFolders simFolders;
    SimAudioEndpoints simAudioEndpoints { simClock };
};
} // namespace platform::sim
