#pragma once

#include "platform/Processes.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace platform::sim
{
// A scripted process table. Every start request is recorded; by default it
// succeeds, and a test can script the outcome and its side effects. A started
// program runs until the test ends it.
class SimProcesses : public Processes
{
public:
    struct StartRequest
    {
        std::filesystem::path program;
        bool started = false;
    };

    using StartHandler = std::function<bool (const std::filesystem::path& program)>;

    std::vector<ProcessEntry> list() override;
    uint32_t currentProcessId() override;
    std::unique_ptr<StartedProgram> startProgram (const std::filesystem::path& program) override;
    std::optional<std::string> appUserModelId (uint32_t processId) override;
    bool isLauncher (std::string_view lowerCaseProgram) override;
    std::vector<std::string> programNamesOfApp (std::string_view lowerCaseAppId) override;

    void setProcesses (std::vector<ProcessEntry> processes);
    void addProcess (const ProcessEntry& process);
    void removeProcess (uint32_t processId);
    void setCurrentProcessId (uint32_t processId);
    void setAppUserModelId (uint32_t processId, std::string id);
    // Decides each start's outcome (and may change the table); called without
    // the table's lock held.
    void setStartHandler (StartHandler handler);
    std::vector<StartRequest> startRequests();
    // Ends the program of the given start request (index into startRequests()).
    void endStartedProgram (std::size_t requestIndex);

private:
    std::mutex lock;
    std::vector<ProcessEntry> processes;
    uint32_t currentId = 1000;
    std::map<uint32_t, std::string> appIds;
    StartHandler startHandler;
    std::vector<StartRequest> requests;
    std::vector<std::shared_ptr<std::atomic<bool>>> runningFlags; // one per request
};
} // namespace platform::sim
