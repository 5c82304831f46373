#pragma once

#include "platform/Processes.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// Finding the reference app in a process snapshot, and the process trees of
// the app and of the host that must never be captured.
namespace helper
{
using ProcessSnapshot = std::vector<platform::ProcessEntry>;
using ProcessTree = std::set<uint32_t>;

// The host itself, or up to three ancestors that started it (a wrapper),
// stopping below a launcher of the system, such as a shell or the desktop.
uint32_t findHostRoot (uint32_t hostProcessId, const ProcessSnapshot& snapshot, platform::Processes& processes);

// The process and every process it started, directly or not. A process joins
// only when it started after its parent: a parent id that the system has
// given to a newer process since does not make it a child.
ProcessTree collectProcessTree (uint32_t processId, const ProcessSnapshot& snapshot);

// The program's name for the log; "?" when the process is not in the snapshot.
std::string processNameUtf8 (uint32_t processId, const ProcessSnapshot& snapshot);

// Lower case as the system compares names, beyond ASCII too.
std::string lowerCaseName (std::string_view name);

// The oldest top-level process (not started by another match) outside
// `excluded` that runs a program the system names for the app id `name`, or,
// for a name with '!', whose packaged-app identity is `name`; 0 when none.
// With `heard`, only a process whose tree holds one of those processes counts.
uint32_t findReferenceProcess (std::string_view name, const ProcessSnapshot& snapshot, const ProcessTree& excluded,
                               platform::Processes& processes, const std::optional<ProcessTree>& heard = std::nullopt);
} // namespace helper
