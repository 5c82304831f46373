#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace helper::testing
{
// The helper's log as the tests read it back from its temp folder.
inline std::filesystem::path helperLogPath (const std::filesystem::path& tempFolder)
{
    return tempFolder / "quorvaleplugins-audiohelper.log";
}

inline std::vector<std::string> helperLogLines (const std::filesystem::path& tempFolder)
{
    std::vector<std::string> lines;
    std::ifstream in (helperLogPath (tempFolder));
    for (std::string line; std::getline (in, line);)
        lines.push_back (line);
    return lines;
}

// The messages without the time and process prefix.
inline std::vector<std::string> helperLogMessages (const std::filesystem::path& tempFolder)
{
    std::vector<std::string> messages;
    for (const auto& line : helperLogLines (tempFolder))
    {
        const auto at = line.find ("]  ");
        messages.push_back (at == std::string::npos ? line : line.substr (at + 3));
    }
    return messages;
}
} // namespace helper::testing
