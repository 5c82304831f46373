#pragma once

#include "tests/support/AllocationCounter.h"

// Counts, on the calling thread only, what the audio thread must never do:
// allocate, lock a mutex or sleep. The test executable counts allocations
// through the replaced allocation functions and interposes the lock and
// sleep calls.
struct AudioThreadWatch
{
    int allocations = 0;
    int locks = 0;
    int sleeps = 0;
};

// Runs `body` with counting on and returns what it counted.
template <typename Body>
AudioThreadWatch watchAudioThread (Body&& body);

void startWatching();
AudioThreadWatch stopWatching();

template <typename Body>
AudioThreadWatch watchAudioThread (Body&& body)
{
    const testsupport::AllocationCounter allocations;
    startWatching();
    body();
    AudioThreadWatch counts = stopWatching();
    counts.allocations = static_cast<int> (allocations.count());
    return counts;
}
