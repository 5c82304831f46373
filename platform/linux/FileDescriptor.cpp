#include "platform/linux/FileDescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace platform::linux_impl
{
FileDescriptor openOwnPlainFile (const std::filesystem::path& path, int flags)
{
    // Non-blocking, so that a pipe or device planted under the name cannot hold
    // us up before fstat refuses it; on a plain file the flag changes nothing.
    FileDescriptor file (::open (path.c_str(), flags | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0600));
    struct stat info {};
    if (file.isValid()
        && (::fstat (file.get(), &info) != 0 || ! S_ISREG (info.st_mode) || info.st_uid != ::geteuid()))
        file.reset();
    return file;
}

bool namesOpenFile (const std::filesystem::path& path, int descriptor)
{
    struct stat named {};
    struct stat open {};
    return ::lstat (path.c_str(), &named) == 0 && ::fstat (descriptor, &open) == 0 && named.st_dev == open.st_dev
           && named.st_ino == open.st_ino;
}
} // namespace platform::linux_impl
