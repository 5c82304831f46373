#include "platform/PrivateFiles.h"

#include "platform/linux/FileDescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace platform
{
namespace
{
bool isShortOwnPlainFile (const struct stat& info, std::size_t limit)
{
    return S_ISREG (info.st_mode) && info.st_uid == ::geteuid() && info.st_size >= 0
           && static_cast<std::size_t> (info.st_size) <= limit;
}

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
bool replacePrivateFile (const std::filesystem::path& file, std::string_view contents)
{
    const auto temporary = file.parent_path() / ("." + file.filename().string() + ".tmp");
    {
        const auto descriptor = linux_impl::openOwnPlainFile (temporary, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK);
        if (! descriptor.isValid() || ::fchmod (descriptor.get(), 0600) != 0)
            return false;
        std::size_t written = 0;
        while (written < contents.size())
        {
            const auto result = ::write (descriptor.get(), contents.data() + written, contents.size() - written);
            if (result < 0 && errno == EINTR)
                continue;
            if (result <= 0)
            {
                ::unlink (temporary.c_str());
                return false;
            }
            written += static_cast<std::size_t> (result);
        }
        if (::fsync (descriptor.get()) != 0)
        {
            ::unlink (temporary.c_str());
            return false;
        }
    }
    if (std::rename (temporary.c_str(), file.c_str()) != 0)
    {
        ::unlink (temporary.c_str());
        return false;
    }
    // The rename itself reaches the disk with the folder.
    if (const auto folder = linux_impl::FileDescriptor (::open (file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        folder.isValid())
        ::fsync (folder.get());
    return true;
}

std::optional<std::string> readShortOwnFile (const std::filesystem::path& file, std::size_t limit)
{
    struct stat info {};
    if (::stat (file.c_str(), &info) != 0 || ! isShortOwnPlainFile (info, limit))
        return std::nullopt;

    const linux_impl::FileDescriptor descriptor (::open (file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (! descriptor.isValid() || ::fstat (descriptor.get(), &info) != 0 || ! isShortOwnPlainFile (info, limit))
        return std::nullopt;
    // Room for one byte more shows a file that grew after the check.
    std::string text (static_cast<std::size_t> (info.st_size) + 1, '\0');
    std::size_t length = 0;
    while (length < text.size())
    {
        const auto result = ::read (descriptor.get(), text.data() + length, text.size() - length);
        if (result < 0 && errno == EINTR)
            continue;
        if (result < 0)
            return std::nullopt;
        if (result == 0)
            break;
        length += static_cast<std::size_t> (result);
    }
    if (length == text.size())
        return std::nullopt;
    text.resize (length);
    return text;
}
} // namespace platform
