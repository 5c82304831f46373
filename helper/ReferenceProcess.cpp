/*
 * Picks the reference app's process and the process trees around it from one process snapshot.
 * Names are lowered through lowerCaseName before any comparison, so callers may pass them in any
 * case. Parent links are trusted only when the child started at or after its parent, which both
 * the host walk and the tree walk check. findReferenceProcess matches names, drops matches started
 * by other matches or lying in `excluded`, optionally keeps only trees that hold a heard process,
 * and returns the oldest match.
 */
#include "helper/ReferenceProcess.h"

#include "shared/UnicodeText.h"

#include <juce_core/juce_core.h>


#include <algorithm>
#include <map>
#include <unordered_map>

namespace helper
{
namespace
{
// The most parent links findHostRoot climbs above the host.
constexpr int hostAncestorSteps = 3;

// Linear scan; the first entry with the id wins, and null means the snapshot lacks it.
const platform::ProcessEntry* findEntry (uint32_t processId, const ProcessSnapshot& snapshot)
{
    for (const auto& entry : snapshot)
        if (entry.processId == processId)
            return &entry;
    return nullptr;
}

// Unknown start times prove nothing, so they never make a child.
bool startedAfter (const platform::ProcessEntry& child, const platform::ProcessEntry& parent)
{
    // Equal start times count as started after, so a child created in the same millisecond as its
    // parent still joins.
    return child.startTimeMs != 0 && parent.startTimeMs != 0 && child.startTimeMs >= parent.startTimeMs;
}

bool matchesReferenceName (const platform::ProcessEntry& entry, std::string_view name,
                           const std::vector<std::string>& programNames, platform::Processes& processes)
{
    // A match on the executable name needs no further call; the packaged-app identity is asked for
    // only when the name holds '!'.
    const auto program = lowerCaseName (entry.executableName);
    if (std::find (programNames.begin(), programNames.end(), program) != programNames.end())
        return true;
    if (name.find ('!') == std::string_view::npos)
        return false;
    const auto appId = processes.appUserModelId (entry.processId);
    // `name` arrives already lowered by findReferenceProcess, so only the identity is lowered
    // here.
    return appId && lowerCaseName (*appId) == name;
}

// Whether the process or one it started is among `wanted`.
bool treeHolds (uint32_t processId, const ProcessTree& wanted, const ProcessSnapshot& snapshot)
{
    const auto tree = collectProcessTree (processId, snapshot);
    return std::any_of (tree.begin(), tree.end(), [&] (uint32_t member) { return wanted.contains (member); });
}
} // namespace

std::string lowerCaseName (std::string_view name)
{
    return unicode::lowerCase (juce::String::fromUTF8 (name.data(), static_cast<int> (name.size()))).toStdString();
}

uint32_t findHostRoot (uint32_t hostProcessId, const ProcessSnapshot& snapshot, platform::Processes& processes)
{
    // Each step moves the root up one parent. For example, host 40 started by 30, which was
    // started by a launcher, returns 30: the step from 30 stops at the launcher.
    uint32_t root = hostProcessId;
    for (int step = 0; step < hostAncestorSteps; ++step)
    {
        const auto* entry = findEntry (root, snapshot);
        // A parent id of 0 means no parent, which ends the walk at the current root.
        if (entry == nullptr || entry->parentProcessId == 0)
            break;
        const auto* parent = findEntry (entry->parentProcessId, snapshot);
        if (parent == nullptr || processes.isLauncher (lowerCaseName (parent->executableName))
            || ! startedAfter (*entry, *parent))
            break;
        root = parent->processId;
    }
    return root;
}

ProcessTree collectProcessTree (uint32_t processId, const ProcessSnapshot& snapshot)
{
    // Children are indexed by parent id and entries by their own id, so the walk below runs in one
    // pass over the snapshot.
    std::unordered_multimap<uint32_t, const platform::ProcessEntry*> children;
    std::unordered_map<uint32_t, const platform::ProcessEntry*> byId;
    for (const auto& entry : snapshot)
    {
        children.emplace (entry.parentProcessId, &entry);
        byId.emplace (entry.processId, &entry);
    }

    // The root always belongs to the tree, even when it is missing from the snapshot; in that case
    // no child can join, because its parent entry cannot be found.
    ProcessTree tree { processId };
    std::vector<uint32_t> toVisit { processId };
    while (! toVisit.empty())
    {
        const uint32_t parentId = toVisit.back();
        toVisit.pop_back();
        const auto parent = byId.find (parentId);
        const auto [first, last] = children.equal_range (parentId);
        for (auto child = first; child != last; ++child)
        {
            const auto& entry = *child->second;
            // Skipping members already in the tree keeps a parent-id cycle from looping forever.
            if (tree.contains (entry.processId))
                continue;
            if (parent == byId.end() || ! startedAfter (entry, *parent->second))
                continue;
            tree.insert (entry.processId);
            toVisit.push_back (entry.processId);
        }
    }
    return tree;
}

std::string processNameUtf8 (uint32_t processId, const ProcessSnapshot& snapshot)
{
    const auto* entry = findEntry (processId, snapshot);
    return entry != nullptr ? entry->executableName : "?";
}

uint32_t findReferenceProcess (std::string_view name, const ProcessSnapshot& snapshot, const ProcessTree& excluded,
                               platform::Processes& processes, const std::optional<ProcessTree>& heard)
{
    if (name.empty())
        return 0;
    const auto lowerName = lowerCaseName (name);
    const auto programNames = processes.programNamesOfApp (lowerName);

    std::vector<const platform::ProcessEntry*> candidates;
    std::set<uint32_t> candidateIds;
    for (const auto& entry : snapshot)
    {
        // Excluded processes, such as the host tree, are never candidates, even when their name
        // matches.
        if (! excluded.contains (entry.processId) && matchesReferenceName (entry, lowerName, programNames, processes))
        {
            candidates.push_back (&entry);
            candidateIds.insert (entry.processId);
        }
    }

    const platform::ProcessEntry* oldest = nullptr;
    for (const auto* candidate : candidates)
    {
        // A match whose parent also matches is a child of the app, not its top-level process.
        if (candidateIds.contains (candidate->parentProcessId) || (heard && ! treeHolds (candidate->processId, *heard, snapshot)))
            continue;
        // A candidate replaces the pick only when both start times are known and it started
        // earlier; with unknown times the first match in snapshot order stays.
        if (oldest == nullptr
            || (oldest->startTimeMs != 0 && candidate->startTimeMs != 0 && candidate->startTimeMs < oldest->startTimeMs))
            oldest = candidate;
    }
    return oldest != nullptr ? oldest->processId : 0;
}
} // namespace helper
