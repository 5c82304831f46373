/*
 * Locks the whole of an open file through open-file-description fcntl calls: one try, a bounded
 * wait that repeats the try, and a probe that takes nothing. The helpers build the lock record and
 * map the lock kind that the calls share; the calls differ only in the fcntl command.
 */
#include "platform/linux/FileLocks.h"

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace platform::linux_impl
{
namespace
{
// A length of 0 from offset 0 covers the file to its end, however far it grows;
// open-file-description commands require l_pid to be 0.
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
    // EAGAIN and EACCES are the two errors that report a conflicting lock; any other error counts
    // as a failure, not as contention.
    return errno == EAGAIN || errno == EACCES ? LockAttempt::heldByOthers : LockAttempt::failed;
}

bool waitLockWholeFile (int descriptor, LockKind kind)
{
    constexpr auto pollInterval = std::chrono::milliseconds (1);
    const auto giveUpAt = std::chrono::steady_clock::now() + longestLockWait;
    // Polls with the non-blocking call because a blocking one would wait with no deadline; at
    // least one try is made before the deadline is checked.
    for (;;)
    {
        switch (tryLockWholeFile (descriptor, kind))
        {
            case LockAttempt::acquired: return true;
            case LockAttempt::failed: return false;
            case LockAttempt::heldByOthers: break;
        }
        if (std::chrono::steady_clock::now() >= giveUpAt)
            return false;
        std::this_thread::sleep_for (pollInterval);
    }
}

bool isLockedByOthers (int descriptor)
{
    auto lock = wholeFile (F_WRLCK);
    // A write-lock probe conflicts with any read or write lock of another open file; F_UNLCK comes
    // back only when none stands in the way.
    return ::fcntl (descriptor, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}
} // namespace platform::linux_impl
