#pragma once

#include "shared/MappedSection.h"

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

// A section view the message thread maps, and maps anew when its file is
// replaced, while the audio thread reads it. The audio thread names the view
// it reads for the length of one block; a replaced view is let go on a later
// message-thread call once the audio thread no longer names it, so memory is
// never unmapped under a reader and no replaced view is kept for good. The
// audio thread takes no lock and allocates nothing.
template <typename Section>
class AudioReadSection
{
public:
    AudioReadSection() = default;
    AudioReadSection (const AudioReadSection&) = delete;
    AudioReadSection& operator= (const AudioReadSection&) = delete;

    // Message thread.
    Section* get() const { return current.load (std::memory_order_acquire); }
    bool isIntact() { return mapping.isIntact(); }

    // The fresh view becomes the one the audio thread reads; the one it
    // replaces waits until the audio thread has left it.
    void replace (shared::MappedSection<Section> fresh)
    {
        letGoOfUnread();
        if (mapping)
            retired.push_back (std::move (mapping));
        mapping = std::move (fresh);
        current.store (mapping.get(), std::memory_order_seq_cst);
    }

    void letGoOfUnread()
    {
        const auto* reading = inUse.load (std::memory_order_seq_cst);
        std::erase_if (retired, [reading] (const auto& view) { return view.get() != reading; });
    }

    // Once the audio thread no longer runs: the current view, for whoever
    // keeps it; the replaced ones are let go.
    shared::MappedSection<Section> takeOver()
    {
        current.store (nullptr);
        retired.clear();
        return std::move (mapping);
    }

    // Audio thread: the view to read in this block, or null; every call is
    // followed by endRead once the block is done with it.
    Section* beginRead()
    {
        auto* candidate = current.load (std::memory_order_seq_cst);
        inUse.store (candidate, std::memory_order_seq_cst);
        // Replaced in between: the message thread may let it go at any moment.
        return current.load (std::memory_order_seq_cst) == candidate ? candidate : nullptr;
    }

    void endRead() { inUse.store (nullptr, std::memory_order_seq_cst); }

private:
    shared::MappedSection<Section> mapping;
    std::vector<shared::MappedSection<Section>> retired;
    std::atomic<Section*> current { nullptr };
    std::atomic<Section*> inUse { nullptr };
};
