#include "platform/linux/LinuxMutexes.h"

#include "platform/linux/FileDescriptor.h"
#include "platform/linux/FileLocks.h"
#include "platform/linux/NamedObjectFolder.h"

#include <fcntl.h>

#include <filesystem>
#include <string>

namespace platform
{
namespace
{
using linux_impl::FileDescriptor;

struct LockedName
{
    MutexOutcome outcome = MutexOutcome::failed;
    FileDescriptor file; // locked, when created
};

// The lock counts only while the name leads to the locked file: a file
// deleted or replaced between the open and the lock is tried again.
LockedName lockName (const std::filesystem::path& path)
{
    constexpr int attempts = 3;
    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        auto file = linux_impl::openOwnPlainFile (path, O_RDWR | O_CREAT);
        if (! file.isValid())
            return {};
        switch (linux_impl::tryLockWholeFile (file.get(), linux_impl::LockKind::exclusive))
        {
            case linux_impl::LockAttempt::acquired:
                if (linux_impl::namesOpenFile (path, file.get()))
                    return { MutexOutcome::created, std::move (file) };
                break;
            case linux_impl::LockAttempt::heldByOthers:
                return { MutexOutcome::alreadyExists, {} };
            case linux_impl::LockAttempt::failed:
                return {};
        }
    }
    return {};
}

// Another process of the user can delete the lock file, or put another in its
// place, while the lock is held: a newcomer would then lock a file of its own
// and own the name too. The owner checks that the name still leads to its
// file; when it does not, it locks whatever stands there now, or learns that
// the newcomer owns the name.
class LinuxNamedMutex : public NamedMutex
{
public:
    LinuxNamedMutex (FileDescriptor lockedFile, std::string_view mutexName, std::filesystem::path filePath)
        : file (std::move (lockedFile)), name (mutexName), path (std::move (filePath))
    {
    }

    bool stillHeld() override
    {
        if (linux_impl::namesOpenFile (path, file.get()))
            return true;
        // The folder may have gone too: looking the name up creates it again.
        const auto fresh = linux_impl::namedObjectPath (linux_impl::NamedObjectKind::mutex, name);
        auto locked = fresh ? lockName (*fresh) : LockedName {};
        if (locked.outcome != MutexOutcome::created)
            return false;
        file = std::move (locked.file);
        return true;
    }

private:
    FileDescriptor file; // closing it releases the lock
    std::string name;
    std::filesystem::path path;
};
} // namespace

MutexResult LinuxMutexes::createOwned (std::string_view name)
{
    const auto path = linux_impl::namedObjectPath (linux_impl::NamedObjectKind::mutex, name);
    if (! path)
        return { MutexOutcome::failed, nullptr };
    auto locked = lockName (*path);
    if (locked.outcome != MutexOutcome::created)
        return { locked.outcome, nullptr };
    return { MutexOutcome::created, std::make_unique<LinuxNamedMutex> (std::move (locked.file), name, *path) };
}
} // namespace platform
