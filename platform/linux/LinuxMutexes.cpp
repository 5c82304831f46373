#include "platform/linux/LinuxMutexes.h"

#include "platform/linux/FileDescriptor.h"
#include "platform/linux/FileLocks.h"
#include "platform/linux/NamedObjectFolder.h"

#include <fcntl.h>

namespace platform
{
namespace
{
using linux_impl::FileDescriptor;

class LinuxNamedMutex : public NamedMutex
{
public:
    explicit LinuxNamedMutex (FileDescriptor lockedFile) : file (std::move (lockedFile)) {}

private:
    FileDescriptor file; // closing it releases the lock
};
} // namespace

MutexResult LinuxMutexes::createOwned (std::string_view name)
{
    const auto path = linux_impl::namedObjectPath (linux_impl::NamedObjectKind::mutex, name);
    if (! path)
        return { MutexOutcome::failed, nullptr };
    auto file = linux_impl::openOwnPlainFile (*path, O_RDWR | O_CREAT);
    if (! file.isValid())
        return { MutexOutcome::failed, nullptr };

    switch (linux_impl::tryLockWholeFile (file.get(), linux_impl::LockKind::exclusive))
    {
        case linux_impl::LockAttempt::acquired:
            return { MutexOutcome::created, std::make_unique<LinuxNamedMutex> (std::move (file)) };
        case linux_impl::LockAttempt::heldByOthers:
            return { MutexOutcome::alreadyExists, nullptr };
        case linux_impl::LockAttempt::failed:
            break;
    }
    return { MutexOutcome::failed, nullptr };
}
} // namespace platform
