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
    std::unique_ptr<StartedProgram> startProgram (const std::filesystem::path& program) override;
};
} // namespace platform
