#pragma once

#include "platform/Processes.h"

namespace platform
{
// The process table from /proc; programs started with posix_spawn.
class LinuxProcesses : public Processes
{
public:
    std::vector<ProcessEntry> list() override;
    uint32_t currentProcessId() override;
    // Linux has no packaged-app identities.
    std::optional<std::string> appUserModelId (uint32_t) override { return std::nullopt; }
    // Init and the user's service manager, desktop shells and sessions,
    // launchers, command shells and terminals.
    bool isLauncher (std::string_view lowerCaseProgram) override;
    // The programs the media players' desktop entries name for the app id,
    // and the id without a Windows extension.
    std::vector<std::string> programNamesOfApp (std::string_view lowerCaseAppId) override;
    std::unique_ptr<StartedProgram> startProgram (const std::filesystem::path& program) override;
};

// Starts `program` (looked up in PATH when it has no slash) with these
// arguments as one list, never through a shell; output discarded. Null when
// it could not be started.
std::unique_ptr<StartedProgram> startProgramWithArguments (const std::string& program,
                                                           const std::vector<std::string>& arguments);
} // namespace platform
