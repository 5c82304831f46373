#pragma once

#include <chrono>
#include <thread>

namespace testsupport
{
// Polls until the condition holds or the deadline passes: tests wait for a
// state, never for a fixed time.
template <typename Condition>
bool eventually (Condition condition, std::chrono::milliseconds deadline = std::chrono::seconds (10))
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return true;
}
} // namespace testsupport
