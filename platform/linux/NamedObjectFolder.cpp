/*
 * Turns a "Local\..." name for a named section or mutex into a file path. namedObjectPath strips
 * the prefix, checks that the rest is one plain file name, then makes sure the base folder and
 * then the kind's subfolder exist and are private to this user, and only then joins the name on.
 */
#include "platform/linux/NamedObjectFolder.h"

#include "platform/linux/LinuxFolders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace platform::linux_impl
{
namespace
{
constexpr std::string_view localPrefix = "Local\\";

std::optional<std::filesystem::path> baseFolder()
{
    // Used only when set and absolute; an unset or relative value falls back to the temp folder.
    if (const char* runtime = std::getenv ("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/')
        return std::filesystem::path (runtime) / "quorvale-ruvezud";

    const auto temp = LinuxFolders().get (KnownFolder::temp);
    if (! temp)
        return std::nullopt;
    // The effective user id in the name keeps each user's folder apart inside the shared temp
    // folder.
    return *temp / ("quorvale-ruvezud-" + std::to_string (::geteuid()));
}

std::string_view subfolderName (NamedObjectKind kind)
{
    return kind == NamedObjectKind::section ? "sections" : "mutexes";
}

bool isPlainFileName (std::string_view name)
{
    // The view is three bytes long so that it holds the NUL, which refuses a name with an embedded
    // zero.
    return ! name.empty() && name != "." && name != ".."
        && name.find_first_of (std::string_view ("/\\\0", 3)) == std::string_view::npos;
}
} // namespace

bool ensureOwnPrivateFolder (const std::filesystem::path& folder)
{
    // EEXIST is accepted because the folder may already exist; the check below decides whether it
    // will do.
    if (::mkdir (folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;

    struct stat info {};
    // lstat does not follow a link, so a link fails S_ISDIR; any group or other permission bit
    // also fails.
    return ::lstat (folder.c_str(), &info) == 0 && S_ISDIR (info.st_mode) && info.st_uid == ::geteuid()
        && (info.st_mode & 077) == 0;
}

std::optional<std::filesystem::path> namedObjectPath (NamedObjectKind kind, std::string_view name)
{
    // For example, "Local\lock" gives "lock", while "Global\lock" gives nothing.
    if (! name.starts_with (localPrefix))
        return std::nullopt;
    const auto fileName = name.substr (localPrefix.size());
    if (! isPlainFileName (fileName))
        return std::nullopt;

    // The base folder is made first because mkdir cannot create the subfolder without it.
    const auto base = baseFolder();
    if (! base || ! ensureOwnPrivateFolder (*base))
        return std::nullopt;
    const auto folder = *base / subfolderName (kind);
    if (! ensureOwnPrivateFolder (folder))
        return std::nullopt;
    return folder / std::string (fileName);
}
} // namespace platform::linux_impl
