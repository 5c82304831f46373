#pragma once

#include <cstddef>

// Counts the heap allocations the current thread makes while a scope is open;
// the test binary replaces the global operator new to do so.
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();
    std::size_t count() const;
};
