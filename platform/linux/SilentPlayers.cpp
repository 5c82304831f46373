/*
 * Keeps, under one mutex, a count of missed answers for each bus name and the moment before which
 * that name is not asked again. A miss lengthens the pause; an answer, or the name leaving the
 * list, removes the entry.
 */
#include "platform/linux/SilentPlayers.h"

#include <algorithm>
#include <set>

namespace platform
{
SilentPlayers::Clock::duration SilentPlayers::pauseAfter (int misses)
{
    if (misses < 2)
        return Clock::duration::zero();
    // The pause doubles from the second miss on. Two misses give 2 s, three give 4 s, and seven
    // would give 64 s but are capped at 60 s. The shift is held to 16 so it cannot overflow.
    const auto doublings = std::min (misses - 2, 16);
    return std::min<Clock::duration> (firstPause * (int64_t { 1 } << doublings), longestPause);
}

bool SilentPlayers::isSetAside (const std::string& busName, Clock::time_point now) const
{
    const std::scoped_lock hold (lock);
    const auto found = silences.find (busName);
    return found != silences.end() && now < found->second.askAgainAt;
}

void SilentPlayers::answered (const std::string& busName)
{
    const std::scoped_lock hold (lock);
    silences.erase (busName);
}

void SilentPlayers::missed (const std::string& busName, Clock::time_point now)
{
    const std::scoped_lock hold (lock);
    auto& silence = silences[busName];
    // The count stops at 1000, so repeated misses never overflow it.
    silence.misses = std::min (silence.misses + 1, 1000);
    silence.askAgainAt = now + pauseAfter (silence.misses);
}

void SilentPlayers::keepOnly (const std::vector<std::string>& listed)
{
    const std::set<std::string> names (listed.begin(), listed.end());
    const std::scoped_lock hold (lock);
    std::erase_if (silences, [&] (const auto& entry) { return ! names.contains (entry.first); });
}
} // namespace platform
