/*
 * Answers known-folder lookups from a map that a test fills; each call is serialised by one mutex.
 */
#include "platform/sim/SimFolders.h"

namespace platform::sim
{
std::optional<std::filesystem::path> SimFolders::get (KnownFolder folder)
{
    std::lock_guard guard (lock);
    if (const auto found = paths.find (folder); found != paths.end())
        return found->second;
    return std::nullopt;
}

void SimFolders::set (KnownFolder folder, std::filesystem::path path)
{
    std::lock_guard guard (lock);
    // A second set replaces the earlier path.
    paths.insert_or_assign (folder, std::move (path));
}

void SimFolders::setUnknown (KnownFolder folder)
{
    std::lock_guard guard (lock);
    paths.erase (folder);
}
} // namespace platform::sim
