/*
 * Simulates named mutexes with one registry of held names and names set to fail. createOwned
 * checks the failing set first and then claims the name in the held set. The returned
 * SimNamedMutex shares the registry and drops its name when destroyed, so the name can be claimed
 * again only after its owner lets go.
 */
#include "platform/sim/SimMutexes.h"

namespace platform::sim
{
// Outlives the SimMutexes object while any mutex it handed out is still held.
struct SimMutexes::Registry
{
    std::mutex lock;
    // std::less<> lets string_view names be looked up without building a std::string.
    std::set<std::string, std::less<>> held;
    std::set<std::string, std::less<>> failing;
};

namespace
{
class SimNamedMutex : public NamedMutex
{
public:
    SimNamedMutex (std::shared_ptr<SimMutexes::Registry> registryToUse, std::string nameToHold)
        : registry (std::move (registryToUse)), name (std::move (nameToHold))
    {
    }

    // Nothing here takes a held name away, so ownership lasts until destruction.
    bool stillHeld() override { return true; }

    ~SimNamedMutex() override
    {
        std::lock_guard guard (registry->lock);
        registry->held.erase (name);
    }

private:
    std::shared_ptr<SimMutexes::Registry> registry;
    std::string name;
};
} // namespace

SimMutexes::SimMutexes() : registry (std::make_shared<Registry>()) {}

SimMutexes::~SimMutexes() = default;

MutexResult SimMutexes::createOwned (std::string_view name)
{
    std::lock_guard guard (registry->lock);
    if (registry->failing.contains (name))
        return { MutexOutcome::failed, nullptr };
    // emplace reports false when the name is already held, so a second createOwned of the same
    // name gets alreadyExists while the first mutex still lives.
    if (! registry->held.emplace (name).second)
        return { MutexOutcome::alreadyExists, nullptr };
    return { MutexOutcome::created, std::make_unique<SimNamedMutex> (registry, std::string (name)) };
}

void SimMutexes::setFailing (std::string_view name, bool shouldFail)
{
    std::lock_guard guard (registry->lock);
    if (shouldFail)
        registry->failing.emplace (name);
    else if (auto found = registry->failing.find (name); found != registry->failing.end())
        registry->failing.erase (found);
}

bool SimMutexes::isHeld (std::string_view name)
{
    std::lock_guard guard (registry->lock);
    return registry->held.contains (name);
}
} // namespace platform::sim
