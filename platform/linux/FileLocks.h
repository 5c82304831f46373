#pragma once

#include <chrono>

namespace platform::linux_impl
{
// Whole-file open-file-description locks: owned by the open file, not by the
// process, so two opens in one process conflict as two processes would, and
// the system drops them when the last descriptor of the open file closes,
// including when the process dies.
enum class LockAttempt
{
    acquired,
    heldByOthers,
    failed
};

enum class LockKind
{
    shared,
    exclusive
};

// Others hold a conflicting lock only for the moment it takes to start a
// section afresh; a holder that keeps it longer must not stall a waiter.
constexpr std::chrono::milliseconds longestLockWait { 500 };

// Takes, converts or (for an upgrade that others block) keeps the lock as it was.
LockAttempt tryLockWholeFile (int descriptor, LockKind kind);
// Waits until the lock can be taken, for longestLockWait at most.
bool waitLockWholeFile (int descriptor, LockKind kind);
// Whether any other open file holds a lock on it (a probe; takes nothing).
bool isLockedByOthers (int descriptor);
} // namespace platform::linux_impl
