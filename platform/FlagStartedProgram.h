#pragma once

#include "platform/Processes.h"

#include <atomic>
#include <memory>

namespace platform
{
// A started program whose end is reported through a flag shared with whatever
// waits for it.
class FlagStartedProgram final : public StartedProgram
{
public:
    explicit FlagStartedProgram (std::shared_ptr<std::atomic<bool>> runningFlag) : running (std::move (runningFlag)) {}

    bool isRunning() override { return running->load(); }

private:
    std::shared_ptr<std::atomic<bool>> running;
};
} // namespace platform
