/*
 * Keeps a scripted process table, app ids per process and a record of every program start, all
 * under one lock. startProgram asks the test's start handler for the outcome and records the
 * request together with a shared running flag. On success it hands out a FlagStartedProgram over
 * that flag. endStartedProgram later clears the flag by request index, because requests and
 * runningFlags always grow together.
 */
#include "platform/sim/SimProcesses.h"

#include "platform/FlagStartedProgram.h"
#include "platform/WindowsProgramNames.h"

#include <vector>

namespace platform::sim
{
std::vector<ProcessEntry> SimProcesses::list()
{
    std::lock_guard guard (lock);
    return processes;
}

uint32_t SimProcesses::currentProcessId()
{
    std::lock_guard guard (lock);
    return currentId;
}

std::unique_ptr<StartedProgram> SimProcesses::startProgram (const std::filesystem::path& program)
{
    // The handler is copied out and called after the lock is released, so it may call back into
    // this object (addProcess, say) without deadlocking.
    StartHandler handler;
    {
        std::lock_guard guard (lock);
        handler = startHandler;
    }
    // With no handler set, every start succeeds.
    const bool started = handler == nullptr || handler (program);

    // A failed start still gets a flag, already false, so that index n in requests and index n in
    // runningFlags always name the same start.
    auto running = std::make_shared<std::atomic<bool>> (started);
    std::lock_guard guard (lock);
    requests.push_back ({ program, started });
    runningFlags.push_back (running);
    return started ? std::make_unique<FlagStartedProgram> (running) : nullptr;
}

void SimProcesses::setProcesses (std::vector<ProcessEntry> newProcesses)
{
    std::lock_guard guard (lock);
    processes = std::move (newProcesses);
}

void SimProcesses::addProcess (const ProcessEntry& process)
{
    std::lock_guard guard (lock);
    processes.push_back (process);
}

void SimProcesses::removeProcess (uint32_t processId)
{
    std::lock_guard guard (lock);
    // Every entry with that id goes, duplicates included.
    std::erase_if (processes, [processId] (const ProcessEntry& entry) { return entry.processId == processId; });
}

void SimProcesses::setCurrentProcessId (uint32_t processId)
{
    std::lock_guard guard (lock);
    currentId = processId;
}

std::optional<std::string> SimProcesses::appUserModelId (uint32_t processId)
{
    std::lock_guard guard (lock);
    if (const auto found = appIds.find (processId); found != appIds.end())
        return found->second;
    return std::nullopt;
}

bool SimProcesses::isLauncher (std::string_view lowerCaseProgram)
{
    return windowsnames::isLauncher (lowerCaseProgram);
}

std::vector<std::string> SimProcesses::programNamesOfApp (std::string_view lowerCaseAppId)
{
    return windowsnames::programNamesOfApp (lowerCaseAppId);
}

void SimProcesses::setAppUserModelId (uint32_t processId, std::string id)
{
    std::lock_guard guard (lock);
    appIds.insert_or_assign (processId, std::move (id));
}

void SimProcesses::setStartHandler (StartHandler handler)
{
    std::lock_guard guard (lock);
    startHandler = std::move (handler);
}

std::vector<SimProcesses::StartRequest> SimProcesses::startRequests()
{
    std::lock_guard guard (lock);
    return requests;
}

void SimProcesses::endStartedProgram (std::size_t requestIndex)
{
    std::lock_guard guard (lock);
    // An index past the recorded requests is ignored.
    if (requestIndex < runningFlags.size())
        runningFlags[requestIndex]->store (false);
}
} // namespace platform::sim
