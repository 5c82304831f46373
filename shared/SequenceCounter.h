#pragma once

#include "shared/SharedField.h"

#include <optional>
#include <type_traits>

// A counter that is odd while its single writer changes the fields it guards;
// readers copy only between two equal even values. Arithmetic is done unsigned
// so that the counter wraps instead of overflowing.
namespace shared
{
template <typename T>
T sequenceAfter (T value, unsigned steps)
{
    return static_cast<T> (static_cast<std::make_unsigned_t<T>> (value) + steps);
}

template <typename T>
bool isOddSequence (T value)
{
    return (static_cast<std::make_unsigned_t<T>> (value) & 1u) != 0;
}

// The fields a sequence guards are stored with release and loaded with acquire:
// a reader that sees any part of a newer write then also sees the odd counter
// that came before it, and rejects its copy.
template <typename T>
void storeGuarded (T& field, std::type_identity_t<T> value)
{
    storeShared (field, value, std::memory_order_release);
}

template <typename T>
T loadGuarded (T& field)
{
    return loadShared (field, std::memory_order_acquire);
}

// Marks the guarded fields as being written; returns the even base to close with.
// An odd value left by a writer that died half-way is stepped over.
template <typename T>
T beginSequencedWrite (T& sequence)
{
    T base = loadShared (sequence);
    if (isOddSequence (base))
        base = sequenceAfter (base, 1);
    storeShared (sequence, sequenceAfter (base, 1));
    return base;
}

template <typename T>
void endSequencedWrite (T& sequence, T base)
{
    storeShared (sequence, sequenceAfter (base, 2), std::memory_order_release);
}

// The value to compare after copying, or nothing while a write is under way.
template <typename T>
std::optional<T> beginSequencedRead (T& sequence)
{
    const T value = loadShared (sequence, std::memory_order_acquire);
    if (isOddSequence (value))
        return std::nullopt;
    return value;
}

// Called after the guarded fields were copied with loadGuarded.
template <typename T>
bool sequenceUnchanged (T& sequence, T before)
{
    return loadShared (sequence) == before;
}

// A writer that died mid-write leaves the counter odd; its successor closes it.
template <typename T>
void makeSequenceEven (T& sequence)
{
    const T value = loadShared (sequence);
    if (isOddSequence (value))
        storeShared (sequence, sequenceAfter (value, 1), std::memory_order_release);
}
} // namespace shared
