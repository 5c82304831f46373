/*
 * Replaces the global allocation and deallocation functions with malloc/free wrappers. Every
 * allocation is added to a process-wide atomic, and also to a per-thread tally while an
 * AllocationCounter on that thread has switched counting on.
 */
#include "tests/support/AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

// GCC sees malloc behind operator new and free behind operator delete and
// takes the pair for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace
{
std::atomic<long> allAllocations { 0 };
thread_local bool countingThisThread = false;
thread_local std::size_t thisThreadAllocations = 0;

void countAllocation()
{
    allAllocations.fetch_add (1, std::memory_order_relaxed);
    if (countingThisThread)
        ++thisThreadAllocations;
}

void* countedAllocation (std::size_t size)
{
    countAllocation();
    // A zero-size request takes one byte, so each successful new returns a non-null pointer.
    if (void* memory = std::malloc (size == 0 ? 1 : size))
        return memory;
    // The throwing forms report failure by exception; the nothrow form below returns null instead.
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return countedAllocation (size); }
void* operator new[] (std::size_t size) { return countedAllocation (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    countAllocation();
    return std::malloc (size == 0 ? 1 : size);
}
void operator delete (void* memory) noexcept { std::free (memory); }
void operator delete[] (void* memory) noexcept { std::free (memory); }
void operator delete (void* memory, std::size_t) noexcept { std::free (memory); }
void operator delete[] (void* memory, std::size_t) noexcept { std::free (memory); }

namespace testsupport
{
long allocationsOnAllThreads() { return allAllocations.load(); }

AllocationCounter::AllocationCounter()
{
    // Resets the tally, then switches counting on for the calling thread only; other threads still
    // add to allAllocations.
    thisThreadAllocations = 0;
    countingThisThread = true;
}

AllocationCounter::~AllocationCounter() { countingThisThread = false; }

std::size_t AllocationCounter::count() const { return thisThreadAllocations; }
} // namespace testsupport
