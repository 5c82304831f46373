/*
 * Gathers one instance of each Linux service and hands out references to them through the Platform
 * interface. Each reference stays valid for as long as the platform object lives. The desktop
 * depends on the media sessions, which ties those two members together.
 */
#pragma once

#include "platform/Platform.h"
#include "platform/linux/LinuxClock.h"
#include "platform/linux/LinuxDesktop.h"
#include "platform/linux/LinuxFolders.h"
#include "platform/linux/LinuxMutexes.h"
#include "platform/linux/LinuxProcesses.h"
#include "platform/linux/LinuxSections.h"
#include "platform/linux/LinuxUiAutomation.h"
#include "platform/linux/LinuxWorkerRuntime.h"
#include "platform/linux/MprisSessions.h"
#include "platform/linux/PulseAppSessions.h"
#include "platform/linux/PulseAudioEndpoints.h"
#include "platform/linux/PulseProcessLoopback.h"

namespace platform
{
// The real operating system behind the seam.
class LinuxPlatform : public Platform
{
public:
    LinuxClock& clock() override { return linuxClock; }
    LinuxSections& sections() override { return linuxSections; }
    LinuxMutexes& mutexes() override { return linuxMutexes; }
    LinuxProcesses& processes() override { return linuxProcesses; }
    LinuxFolders& folders() override { return linuxFolders; }
    PulseAudioEndpoints& audioEndpoints() override { return pulseAudioEndpoints; }
    MprisSessions& mediaSessions() override { return mprisSessions; }
    LinuxDesktop& desktop() override { return linuxDesktop; }
    LinuxUiAutomation& uiAutomation() override { return linuxUiAutomation; }
    LinuxWorkerRuntime& workerRuntime() override { return linuxWorkerRuntime; }
    PulseAudioSessions& audioSessions() override { return pulseAudioSessions; }
    PulseProcessLoopback& processLoopback() override { return pulseProcessLoopback; }
    // The name this platform reports for its system.
    const char* systemName() const override { return "linux"; }

private:
    LinuxClock linuxClock;
    LinuxSections linuxSections;
    LinuxMutexes linuxMutexes;
    LinuxProcesses linuxProcesses;
    LinuxFolders linuxFolders;
    PulseAudioEndpoints pulseAudioEndpoints;
    // Must stay declared before linuxDesktop: members are built in declaration order, and the
    // desktop keeps a reference to this object. Destruction runs in reverse, so the desktop goes
    // first.
    MprisSessions mprisSessions;
    // Holds a reference to mprisSessions, so its top-level windows are the raisable players that
    // object lists.
    LinuxDesktop linuxDesktop { mprisSessions };
    LinuxUiAutomation linuxUiAutomation;
    LinuxWorkerRuntime linuxWorkerRuntime;
    PulseAudioSessions pulseAudioSessions;
    PulseProcessLoopback pulseProcessLoopback;
};
} // namespace platform
