#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform
{
struct ProcessEntry
{
    uint32_t processId = 0;
    uint32_t parentProcessId = 0;
    std::string executableName; // file name of the program, as the system gives it
    int64_t startTimeMs = 0;    // Unix ms; 0 when unknown
};

// A program this process started. Dropping the handle leaves the program
// running.
class StartedProgram
{
public:
    virtual ~StartedProgram() = default;
    virtual bool isRunning() = 0;
};

class Processes
{
public:
    virtual ~Processes() = default;
    // A snapshot of the running processes; empty when it cannot be taken.
    virtual std::vector<ProcessEntry> list() = 0;
    virtual uint32_t currentProcessId() = 0;
    // The packaged-app identity of a process; nothing for a plain program or
    // when it cannot be asked.
    virtual std::optional<std::string> appUserModelId (uint32_t processId) = 0;
    // Whether a program (its name in lower case) starts the user's programs
    // for them: the desktop or session, a service manager, a shell or a
    // terminal. A walk from a host up to the wrapper that started it stops
    // below one. Each system names its own.
    virtual bool isLauncher (std::string_view lowerCaseProgram) = 0;
    // The program names (lower case) a running app of this media app id (in
    // lower case) has on this system.
    virtual std::vector<std::string> programNamesOfApp (std::string_view lowerCaseAppId) = 0;
    // Start a program without arguments, its output discarded, never through a
    // shell. Null when it could not be started.
    virtual std::unique_ptr<StartedProgram> startProgram (const std::filesystem::path& program) = 0;
};
} // namespace platform
