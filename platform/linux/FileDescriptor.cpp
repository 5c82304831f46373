#include "platform/linux/FileDescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace platform::linux_impl
{
FileDescriptor openOwnPlainFile (const std::filesystem::path& path, int flags)
{
    FileDescriptor file (::open (path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600));
    struct stat info {};
    if (file.isValid()
        && (::fstat (file.get(), &info) != 0 || ! S_ISREG (info.st_mode) || info.st_uid != ::geteuid()))
        file.reset();
    return file;
}
} // namespace platform::linux_impl
