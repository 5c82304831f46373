#pragma once

#include <cstdint>
#include <limits>

namespace shared
{
// now - then in milliseconds, saturated instead of overflowing: the stamps
// come from another process and may hold anything.
inline int64_t elapsedMs (int64_t now, int64_t then)
{
    int64_t difference = 0;
    if (__builtin_sub_overflow (now, then, &difference))
        return then < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return difference;
}
} // namespace shared
