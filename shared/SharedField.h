#pragma once

#include <atomic>
#include <cstddef>
#include <type_traits>

// Access to single fields of a mapped section. Another process (or thread)
// touches the same bytes, so every access is atomic; the order of each call is
// chosen by what the field guards.
namespace shared
{
template <typename T>
T loadShared (T& field, std::memory_order order = std::memory_order_relaxed)
{
    return std::atomic_ref<T> (field).load (order);
}

template <typename T>
void storeShared (T& field, std::type_identity_t<T> value, std::memory_order order = std::memory_order_relaxed)
{
    std::atomic_ref<T> (field).store (value, order);
}

// The fields the peers write "with an atomic exchange" (full barrier).
template <typename T>
T exchangeShared (T& field, std::type_identity_t<T> value)
{
    return std::atomic_ref<T> (field).exchange (value);
}

// Request counters and update counters: only ever incremented, with a locked add.
template <typename T>
void lockedIncrement (T& field)
{
    std::atomic_ref<T> (field).fetch_add (1);
}

template <typename T, std::size_t count>
void zeroShared (T (&fields)[count])
{
    for (auto& field : fields)
        storeShared (field, T {});
}
} // namespace shared
