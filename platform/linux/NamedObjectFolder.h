#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace platform::linux_impl
{
// Where named sections and mutexes live: one file per name in a folder of the
// user's own that nobody else can enter, under $XDG_RUNTIME_DIR or, without
// it, under the temp folder.
enum class NamedObjectKind
{
    section,
    mutex
};

// The file for a "Local\..." name, its folder created as needed; nothing for
// another namespace, a name that is no plain file name, or a folder that is
// not private to the user.
std::optional<std::filesystem::path> namedObjectPath (NamedObjectKind kind, std::string_view name);

// Creates the folder when missing and accepts it only when it is a real
// folder (no link) of this user that group and others cannot use.
bool ensureOwnPrivateFolder (const std::filesystem::path& folder);
} // namespace platform::linux_impl
