#include "platform/PrivateFiles.h"

#include "platform/linux/FileDescriptor.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

namespace platform
{
namespace
{
bool isFolder (const std::filesystem::path& path)
{
    struct stat info {};
    return ::stat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode);
}

bool isOwnPlainFileOfAtMost (const struct stat& info, std::size_t limit)
{
    return S_ISREG (info.st_mode) && info.st_uid == ::geteuid() && info.st_size >= 0
           && static_cast<std::size_t> (info.st_size) <= limit;
}

bool writeAll (int descriptor, std::string_view contents)
{
    std::size_t written = 0;
    while (written < contents.size())
    {
        const auto result = ::write (descriptor, contents.data() + written, contents.size() - written);
        if (result < 0 && errno == EINTR)
            continue;
        if (result <= 0)
            return false;
        written += static_cast<std::size_t> (result);
    }
    return true;
}

bool isStillNamed (int descriptor, const std::filesystem::path& path)
{
    struct stat opened {}, named {};
    return ::fstat (descriptor, &opened) == 0 && ::stat (path.c_str(), &named) == 0 && opened.st_dev == named.st_dev
           && opened.st_ino == named.st_ino;
}

// The hidden sibling that one write goes through, locked for that write:
// writers in other processes use the same name. A lock won on a file that
// another writer has meanwhile renamed into place or removed is let go and
// the name opened afresh. A writer that holds the name for about a second
// makes this write fail rather than hold up its caller.
linux_impl::FileDescriptor lockTemporarySibling (const std::filesystem::path& temporary)
{
    constexpr int attempts = 200;
    constexpr auto pause = std::chrono::milliseconds (5);
    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        auto descriptor = linux_impl::openOwnPlainFile (temporary, O_WRONLY | O_CREAT);
        if (! descriptor.isValid())
            return {};
        if (::flock (descriptor.get(), LOCK_EX | LOCK_NB) == 0)
        {
            if (isStillNamed (descriptor.get(), temporary))
                return descriptor;
            continue;
        }
        if (errno != EWOULDBLOCK)
            return {};
        std::this_thread::sleep_for (pause);
    }
    return {};
}

// Reads to the end, or nothing once more than `limit` bytes arrive (the file
// may grow after it was measured).
std::optional<std::string> readAtMost (int descriptor, std::size_t limit)
{
    std::string contents;
    char chunk[65536];
    for (;;)
    {
        const auto result = ::read (descriptor, chunk, sizeof (chunk));
        if (result < 0 && errno == EINTR)
            continue;
        if (result < 0)
            return std::nullopt;
        if (result == 0)
            return contents;
        if (contents.size() + static_cast<std::size_t> (result) > limit)
            return std::nullopt;
        contents.append (chunk, static_cast<std::size_t> (result));
    }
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
    const auto descriptor = lockTemporarySibling (temporary);
    if (! descriptor.isValid() || ::fchmod (descriptor.get(), 0600) != 0)
        return false;
    // Whatever a crashed writer left in it goes first. The file is renamed
    // while still locked, so no other writer can have touched it.
    if (::ftruncate (descriptor.get(), 0) != 0 || ! writeAll (descriptor.get(), contents) || ::fsync (descriptor.get()) != 0
        || std::rename (temporary.c_str(), file.c_str()) != 0)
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

std::optional<std::string> readOwnPlainFile (const std::filesystem::path& file, std::size_t limit)
{
    // Looked at before opening, so that a device is never even opened; looked
    // at again once open, in case the name was swapped in between.
    struct stat info {};
    if (::stat (file.c_str(), &info) != 0 || ! isOwnPlainFileOfAtMost (info, limit))
        return std::nullopt;
    const linux_impl::FileDescriptor descriptor (::open (file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (! descriptor.isValid() || ::fstat (descriptor.get(), &info) != 0 || ! isOwnPlainFileOfAtMost (info, limit))
        return std::nullopt;
    return readAtMost (descriptor.get(), limit);
}
} // namespace platform
