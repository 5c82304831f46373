#pragma once

#include "plugin/processor/MessageDispatcher.h"
#include "platform/sim/SimClock.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <vector>

// Holds posted and delayed work until the test runs it; delays count on the
// virtual clock.
class ManualDispatcher : public MessageDispatcher
{
public:
    explicit ManualDispatcher (platform::sim::SimClock& clockToUse) : clock (clockToUse) {}

    void callAsync (std::function<void()> work) override { add (clock.wallMillis(), std::move (work)); }
    void callAfterDelay (int milliseconds, std::function<void()> work) override
    {
        add (clock.wallMillis() + milliseconds, std::move (work));
        ++delayedCount;
    }

    // Runs everything due now, including work that what runs posts for now.
    int runDue()
    {
        int ran = 0;
        for (;;)
        {
            std::function<void()> work;
            {
                const std::scoped_lock hold (lock);
                const auto now = clock.wallMillis();
                auto it = std::find_if (items.begin(), items.end(), [now] (const Item& i) { return i.dueMs <= now; });
                if (it == items.end())
                    return ran;
                work = std::move (it->work);
                items.erase (it);
            }
            work();
            ++ran;
        }
    }

    // Advances the clock in `stepMs` steps, running what falls due.
    void advance (int totalMs, int stepMs = 1)
    {
        for (int t = 0; t < totalMs; t += stepMs)
        {
            clock.advanceMs (stepMs);
            runDue();
        }
    }

    size_t waiting() const
    {
        const std::scoped_lock hold (lock);
        return items.size();
    }

    int delayedCount = 0;

private:
    struct Item
    {
        int64_t dueMs;
        std::function<void()> work;
    };

    void add (int64_t dueMs, std::function<void()> work)
    {
        const std::scoped_lock hold (lock);
        items.push_back ({ dueMs, std::move (work) });
    }

    platform::sim::SimClock& clock;
    mutable std::mutex lock;
    std::vector<Item> items;
};
