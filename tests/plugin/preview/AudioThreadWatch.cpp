/*
 * Interposes `pthread_mutex_lock`, `nanosleep` and `clock_nanosleep` in the test executable. Each
 * one counts the call while the calling thread is watching, then forwards to the next definition
 * found with `dlsym(RTLD_NEXT)`. `startWatching` clears the counts and turns watching on;
 * `stopWatching` turns it off and returns the counts.
 */
#include "AudioThreadWatch.h"

#include <atomic>
#include <ctime>
#include <dlfcn.h>
#include <pthread.h>

namespace
{
// Thread-local, so locks and sleeps on other threads never count.
thread_local bool watching = false;
thread_local AudioThreadWatch counts;

// Caches the looked-up symbol; if two threads race, both store the same pointer, so relaxed
// ordering is enough.
template <typename Function>
Function nextDefinition (std::atomic<Function>& cache, const char* name)
{
    auto function = cache.load (std::memory_order_relaxed);
    if (function == nullptr)
    {
        function = reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
        cache.store (function, std::memory_order_relaxed);
    }
    return function;
}
} // namespace

void startWatching()
{
    counts = {};
    watching = true;
}

AudioThreadWatch stopWatching()
{
    watching = false;
    return counts;
}

extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    using Lock = int (*) (pthread_mutex_t*);
    static std::atomic<Lock> next { nullptr };
    if (watching)
        ++counts.locks;
    return nextDefinition (next, "pthread_mutex_lock") (mutex);
}

extern "C" int nanosleep (const struct timespec* duration, struct timespec* remaining)
{
    using Sleep = int (*) (const struct timespec*, struct timespec*);
    static std::atomic<Sleep> next { nullptr };
    if (watching)
        ++counts.sleeps;
    return nextDefinition (next, "nanosleep") (duration, remaining);
}

extern "C" int clock_nanosleep (clockid_t clock, int flags, const struct timespec* duration, struct timespec* remaining)
{
    using Sleep = int (*) (clockid_t, int, const struct timespec*, struct timespec*);
    static std::atomic<Sleep> next { nullptr };
    if (watching)
        ++counts.sleeps;
    return nextDefinition (next, "clock_nanosleep") (clock, flags, duration, remaining);
}
