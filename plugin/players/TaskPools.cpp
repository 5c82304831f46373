#include "plugin/players/TaskPools.h"

namespace players
{
namespace
{
// An exception of any type, or an empty task, ends the task and is dropped.
void runDiscardingErrors (const std::function<void()>& step)
{
    try
    {
        if (step)
            step();
    }
    catch (...)
    {
    }
}
} // namespace

bool submitLimitedTask (const Context& context, std::atomic<int32_t>& inFlight, int limit, PoolTask task)
{
    if (inFlight.fetch_add (1) >= limit)
    {
        --inFlight;
        return false;
    }

    // The worker keeps the context (and so the counter) alive; the task dies
    // with the worker's body, after the slot is released.
    const bool started = context->runtime.startDetachedThread (
        [context, &inFlight, task = std::move (task)]
        {
            if (context->runtime.enterMultithreadedApartment())
                runDiscardingErrors (task.run);
            else
                runDiscardingErrors (task.answerUnrun);
            --inFlight;
        });
    if (! started)
        --inFlight;
    return started;
}

bool mediaCommandPool (const Context& context, PoolTask task)
{
    return submitLimitedTask (context, context->mediaCommandInFlight, mediaCommandLimit, std::move (task));
}

bool mediaQueryPool (const Context& context, PoolTask task)
{
    return submitLimitedTask (context, context->mediaQueryInFlight, mediaQueryLimit, std::move (task));
}
} // namespace players
