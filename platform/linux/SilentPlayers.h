#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace platform
{
// Players that did not answer in time. One miss is forgiven (a player can be
// busy for a moment); a player that misses again is set aside, so that it
// does not cost every poll its call limit, and asked again later, less and
// less often while it stays silent. Any answer brings it back at once.
class SilentPlayers
{
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::seconds firstPause { 2 };
    static constexpr std::chrono::seconds longestPause { 60 };

    bool isSetAside (const std::string& busName, Clock::time_point now) const;
    void answered (const std::string& busName);
    void missed (const std::string& busName, Clock::time_point now);
    // Forgets the players that are no longer on the bus.
    void keepOnly (const std::vector<std::string>& listed);

private:
    struct Silence
    {
        int misses = 0;
        Clock::time_point askAgainAt;
    };

    static Clock::duration pauseAfter (int misses);

    mutable std::mutex lock;
    std::map<std::string, Silence> silences;
};
} // namespace platform
