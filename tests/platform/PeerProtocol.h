#pragma once

#include <cstddef>

// What the platform tests and their peer process agree on.
namespace peer
{
inline constexpr char readyLine[] = "ready";
inline constexpr char outputMarker[] = "peer-output-marker-3f9c";
inline constexpr char modeVariable[] = "PLATFORM_TEST_PEER_MODE";
inline constexpr char doneFileVariable[] = "PLATFORM_TEST_PEER_FILE";

inline unsigned char sectionPattern (std::size_t index)
{
    return static_cast<unsigned char> (0x5a ^ (index * 7));
}
} // namespace peer
