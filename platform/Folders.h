#pragma once

#include <filesystem>
#include <optional>

namespace platform
{
enum class KnownFolder
{
    roamingAppData, // %APPDATA%
    localAppData,   // %LOCALAPPDATA%
    temp,           // %TEMP%
    commonFiles     // Common Files
};

class Folders
{
public:
    virtual ~Folders() = default;
    // The folder's path, or nothing when the system cannot name it.
    virtual std::optional<std::filesystem::path> get (KnownFolder folder) = 0;
};
} // namespace platform
