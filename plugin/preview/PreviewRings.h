#pragma once

#include <atomic>
#include <cstdint>

constexpr int kPreviewBlockFrames = 1024;
constexpr int32_t kPreviewMaxDelayFrames = 24576;

struct PreviewInputBlock
{
    float frames[kPreviewBlockFrames][2] {}; // interleaved host-rate left, right
    int64_t startFrame = 0;                  // host frame index of frames[0]
    uint32_t generation = 0;
    int32_t bitrate = 256000;
    int32_t codec = 0;
};

struct PreviewFrame
{
    float left = 0.0f;
    float right = 0.0f;
    int64_t frame = 0; // host frame index
    uint32_t generation = 0;
};

// Single-producer single-consumer ring with indices that only grow. Each side
// advances its own index after the slot is written or read (a release store,
// so the other side's acquire load sees the slot), and keeps its last view of
// the other side's index on its own cache line, reloading it only when the
// ring looks empty or full.
template <typename Entry, uint64_t capacity>
struct PreviewSpscRing
{
    static_assert ((capacity & (capacity - 1)) == 0, "capacity must be a power of two");

    Entry slots[capacity] {};
    alignas (64) std::atomic<uint64_t> readIndex { 0 };
    uint64_t writeIndexSeen = 0; // consumer side
    alignas (64) std::atomic<uint64_t> writeIndex { 0 };
    uint64_t readIndexSeen = 0; // producer side

    // Consumer side.
    bool isEmpty() noexcept
    {
        const uint64_t read = readIndex.load (std::memory_order_relaxed);
        if (read < writeIndexSeen)
            return false;
        writeIndexSeen = writeIndex.load (std::memory_order_acquire);
        return read >= writeIndexSeen;
    }
    const Entry& front() const noexcept { return slots[readIndex.load (std::memory_order_relaxed) & (capacity - 1)]; }
    void pop() noexcept { readIndex.store (readIndex.load (std::memory_order_relaxed) + 1, std::memory_order_release); }

    // Producer side.
    bool isFull() noexcept
    {
        const uint64_t write = writeIndex.load (std::memory_order_relaxed);
        if (write - readIndexSeen < capacity)
            return false;
        readIndexSeen = readIndex.load (std::memory_order_acquire);
        return write - readIndexSeen >= capacity;
    }
    Entry& back() noexcept { return slots[writeIndex.load (std::memory_order_relaxed) & (capacity - 1)]; }
    void push() noexcept { writeIndex.store (writeIndex.load (std::memory_order_relaxed) + 1, std::memory_order_release); }
};

// Audio thread to worker: 128 blocks of 1024 frames.
using PreviewInputRing = PreviewSpscRing<PreviewInputBlock, 128>;
// Worker to audio thread: decoded frames tagged with their host frame.
using PreviewOutputRing = PreviewSpscRing<PreviewFrame, 131072>;

// The audio thread's own history of the dry signal, one more frame than the
// largest delay: frame n lives in slot n mod 24577.
struct PreviewDryRing
{
    static constexpr uint64_t size = kPreviewMaxDelayFrames + 1;
    PreviewFrame slots[size] {};

    // Slot arithmetic without a division per frame: `slot` is some frame's
    // slot, `distance` at most `size`.
    static uint64_t nextSlot (uint64_t slot) noexcept { return slot + 1 == size ? 0 : slot + 1; }
    static uint64_t slotBefore (uint64_t slot, uint64_t distance) noexcept { return slot >= distance ? slot - distance : slot + size - distance; }
};
