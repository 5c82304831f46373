#pragma once

#include "platform/Processes.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

namespace platform
{
// A process and its real descendants, as the system tracks them for a
// loopback of a process tree: a child that started before its listed parent
// is an unrelated process whose parent id was reused.
inline std::set<uint32_t> processTreeOf (uint32_t root, const std::vector<ProcessEntry>& table)
{
    std::set<uint32_t> tree { root };
    for (bool grew = true; grew;)
    {
        grew = false;
        for (const auto& child : table)
        {
            if (tree.contains (child.processId) || ! tree.contains (child.parentProcessId))
                continue;
            const auto parent = std::find_if (table.begin(), table.end(), [&] (const ProcessEntry& entry) {
                return entry.processId == child.parentProcessId;
            });
            if (parent != table.end() && child.startTimeMs < parent->startTimeMs)
                continue;
            tree.insert (child.processId);
            grew = true;
        }
    }
    return tree;
}
} // namespace platform
