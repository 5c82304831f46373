#include "platform/PrivateFiles.h"

#include "platform/linux/FileDescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace platform
{
namespace
{
bool isFolder (const std::filesystem::path& path)
{
    struct stat info {};
    return ::stat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode);
}
} // namespace

bool createPrivateFolder (const std::filesystem::path& folder)
{
    if (folder.empty())
        return false;
    if (isFolder (folder))
        return true;

    const auto parent = folder.parent_path();
    if (parent != folder && ! parent.empty() && ! createPrivateFolder (parent))
        return false;

    // mkdir's mode is filtered by the umask, which never adds rights.
    if (::mkdir (folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    return isFolder (folder);
}

bool createPrivateFile (const std::filesystem::path& file)
{
    const auto descriptor = linux_impl::openOwnPlainFile (file, O_WRONLY | O_CREAT);
    return descriptor.isValid() && ::fchmod (descriptor.get(), 0600) == 0;
}
} // namespace platform
