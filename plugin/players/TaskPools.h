#pragma once

#include "plugin/players/PlayersContext.h"

#include <functional>

namespace players
{
constexpr int mediaCommandLimit = 8;
constexpr int mediaQueryLimit = 4;

// A task for a pool worker, and what it answers when it never gets to run
// because its worker could not join the apartment.
struct PoolTask
{
    std::function<void()> run;
    std::function<void()> answerUnrun;
};

// Starts the task on a new detached worker unless the pool already runs
// `limit` tasks. False (the task destroyed unrun) when the pool is full or no
// thread could be made; the slot is then free again.
bool submitLimitedTask (const Context& context, std::atomic<int32_t>& inFlight, int limit, PoolTask task);

bool mediaCommandPool (const Context& context, PoolTask task);
bool mediaQueryPool (const Context& context, PoolTask task);
} // namespace players
