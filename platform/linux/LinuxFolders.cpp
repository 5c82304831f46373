/*
 * Maps each known folder to a path from the XDG environment variables, falling back to HOME or
 * fixed system paths. Every environment value must be absolute to count.
 */
#include "platform/linux/LinuxFolders.h"

#include <cstdlib>

namespace platform
{
namespace
{
// Only absolute paths count; the XDG rules say to ignore relative ones.
std::optional<std::filesystem::path> absolutePathFromEnvironment (const char* variable)
{
    const char* value = std::getenv (variable);
    if (value == nullptr || value[0] != '/')
        return std::nullopt;
    return std::filesystem::path (value);
}

std::optional<std::filesystem::path> underHome (const char* variable, const std::filesystem::path& homeRelative)
{
    // A set, absolute variable wins; HOME is consulted only when the variable is missing or
    // relative.
    if (auto path = absolutePathFromEnvironment (variable))
        return path;
    if (auto home = absolutePathFromEnvironment ("HOME"))
        return *home / homeRelative;
    return std::nullopt;
}
} // namespace

std::optional<std::filesystem::path> LinuxFolders::get (KnownFolder folder)
{
    switch (folder)
    {
        case KnownFolder::roamingAppData:
            return underHome ("XDG_CONFIG_HOME", ".config");
        case KnownFolder::localAppData:
            return underHome ("XDG_DATA_HOME", ".local/share");
        case KnownFolder::temp:
            // A relative or missing TMPDIR gives /tmp.
            return absolutePathFromEnvironment ("TMPDIR").value_or ("/tmp");
        case KnownFolder::commonFiles:
            return std::filesystem::path ("/usr/local/lib");
    }
    // Reached only for a value outside the listed enumerators.
    return std::nullopt;
}
} // namespace platform
