#pragma once

#include "platform/Mutexes.h"

namespace platform
{
// Named mutexes as exclusive locks on files in the user's private folder; the
// system releases a lock when its holder closes it or dies.
class LinuxMutexes : public Mutexes
{
public:
    MutexResult createOwned (std::string_view name) override;
};
} // namespace platform
