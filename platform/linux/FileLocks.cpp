#include "platform/linux/FileLocks.h"

#include <fcntl.h>

#include <cerrno>

namespace platform::linux_impl
{
namespace
{
struct flock wholeFile (short type)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    lock.l_pid = 0;
    return lock;
}

short lockType (LockKind kind)
{
    return kind == LockKind::exclusive ? F_WRLCK : F_RDLCK;
}
} // namespace

LockAttempt tryLockWholeFile (int descriptor, LockKind kind)
{
    auto lock = wholeFile (lockType (kind));
    if (::fcntl (descriptor, F_OFD_SETLK, &lock) == 0)
        return LockAttempt::acquired;
    return errno == EAGAIN || errno == EACCES ? LockAttempt::heldByOthers : LockAttempt::failed;
}

bool waitLockWholeFile (int descriptor, LockKind kind)
{
    for (;;)
    {
        auto lock = wholeFile (lockType (kind));
        if (::fcntl (descriptor, F_OFD_SETLKW, &lock) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

bool isLockedByOthers (int descriptor)
{
    auto lock = wholeFile (F_WRLCK);
    return ::fcntl (descriptor, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}
} // namespace platform::linux_impl
