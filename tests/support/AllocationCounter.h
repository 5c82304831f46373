#pragma once

#include <cstddef>

// A test program that links this library has its global allocation functions
// replaced by counting ones.
namespace testsupport
{
// Heap allocations made so far by every thread of this program.
long allocationsOnAllThreads();

// Counts the heap allocations the calling thread makes while it lives.
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

    std::size_t count() const;
};
} // namespace testsupport
