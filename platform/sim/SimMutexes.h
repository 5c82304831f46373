#pragma once

#include "platform/Mutexes.h"

#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace platform::sim
{
// Named mutexes in memory: held from creation until the owner destroys it.
class SimMutexes : public Mutexes
{
public:
    SimMutexes();
    ~SimMutexes() override;

    MutexResult createOwned (std::string_view name) override;

    // While set, creating the named mutex fails outright.
    void setFailing (std::string_view name, bool failing);
    bool isHeld (std::string_view name);

    struct Registry;

private:
    std::shared_ptr<Registry> registry;
};
} // namespace platform::sim
