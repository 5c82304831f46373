#pragma once

#include <memory>
#include <string_view>

namespace platform
{
// An owned named mutex; released when destroyed or when the process ends.
class NamedMutex
{
public:
    virtual ~NamedMutex() = default;
    // Whether this process still owns the name. Where the name can be taken
    // away behind the owner's back, a name found free is owned again here;
    // false when someone else owns it now.
    virtual bool stillHeld() = 0;
};

enum class MutexOutcome
{
    created,       // this process owns it now
    alreadyExists, // another holder has it
    failed         // could not be created at all
};

struct MutexResult
{
    MutexOutcome outcome = MutexOutcome::failed;
    std::unique_ptr<NamedMutex> mutex; // set only when created
};

class Mutexes
{
public:
    virtual ~Mutexes() = default;
    // Create the named mutex initially owned.
    virtual MutexResult createOwned (std::string_view name) = 0;
};
} // namespace platform
