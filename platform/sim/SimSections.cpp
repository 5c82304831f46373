/*
 * Simulates named shared memory sections. The name map keeps only weak pointers, while each view
 * holds its Memory by shared pointer. A section therefore lives exactly while some view of it
 * exists; after the last view goes, findLive finds nothing and the next createOrOpen allocates
 * fresh memory. removeName drops the name and clears the memory's named flag, which views report
 * through isIntact. The failing set makes create and open return nothing for chosen names.
 */
#include "platform/sim/SimSections.h"

#include <atomic>
#include <cstring>
#include <new>

namespace platform::sim
{
// One section's memory, aligned for the widest atomics in the layouts. Views
// share ownership of it, so it ends with the last view.
struct SimSections::Memory
{
    static constexpr std::align_val_t alignment { 64 };

    explicit Memory (std::size_t sizeToUse)
        : size (sizeToUse), bytes (static_cast<std::byte*> (::operator new (sizeToUse, alignment)))
    {
        // Zeroed so that each newly created section starts from the same state.
        std::memset (bytes, 0, size);
    }

    ~Memory() { ::operator delete (bytes, alignment); }

    Memory (const Memory&) = delete;
    Memory& operator= (const Memory&) = delete;

    const std::size_t size;
    std::byte* const bytes;
    std::atomic<bool> named { true }; // cleared when the name is taken away
};

namespace
{
class SimSectionView : public SectionView
{
public:
    SimSectionView (std::shared_ptr<SimSections::Memory> memoryToView, std::size_t sizeToView)
        : memory (std::move (memoryToView)), viewSize (sizeToView)
    {
    }

    void* data() override { return memory->bytes; }
    std::size_t size() const override { return viewSize; }
    bool isIntact() override { return memory->named.load(); }

private:
    std::shared_ptr<SimSections::Memory> memory;
    std::size_t viewSize;
};
} // namespace

CreatedSection SimSections::createOrOpen (std::string_view name, std::size_t size)
{
    std::lock_guard guard (lock);
    // A zero size is treated like a failed create and gets the empty result.
    if (isFailing (name) || size == 0)
        return {};

    if (auto memory = findLive (name))
        return { memory->size >= size ? makeView (memory, size) : nullptr, true };

    auto memory = std::make_shared<Memory> (size);
    // insert_or_assign replaces the expired weak pointer left by a section whose views are all
    // gone.
    sections.insert_or_assign (std::string (name), memory);
    return { makeView (memory, size), false };
}

bool SimSections::exists (std::string_view name)
{
    std::lock_guard guard (lock);
    return findLive (name) != nullptr;
}

std::unique_ptr<SectionView> SimSections::openExisting (std::string_view name, std::size_t size)
{
    std::lock_guard guard (lock);
    if (isFailing (name))
        return nullptr;

    auto memory = findLive (name);
    // Asking for more than the section holds fails. Asking for less gives a view of only that size
    // over the same memory.
    if (memory == nullptr || memory->size < size)
        return nullptr;
    return makeView (memory, size);
}

void SimSections::removeName (std::string_view name)
{
    std::lock_guard guard (lock);
    const auto found = sections.find (name);
    if (found == sections.end())
        return;
    // Views still alive keep their memory but from now on report isIntact false.
    if (auto memory = found->second.lock())
        memory->named.store (false);
    sections.erase (found);
}

void SimSections::setFailing (std::string_view name, bool shouldFail)
{
    std::lock_guard guard (lock);
    if (shouldFail)
        failing.emplace (name);
    else if (auto found = failing.find (name); found != failing.end())
        failing.erase (found);
}

int SimSections::viewCount (std::string_view name)
{
    std::lock_guard guard (lock);
    const auto found = sections.find (name);
    // The weak pointer's use_count counts the shared owners, one per live view. An expired entry
    // still in the map gives 0.
    return found == sections.end() ? 0 : static_cast<int> (found->second.use_count());
}

std::unique_ptr<SectionView> SimSections::makeView (const std::shared_ptr<Memory>& memory, std::size_t size)
{
    return std::make_unique<SimSectionView> (memory, size);
}

std::shared_ptr<SimSections::Memory> SimSections::findLive (std::string_view name)
{
    const auto found = sections.find (name);
    return found == sections.end() ? nullptr : found->second.lock();
}

bool SimSections::isFailing (std::string_view name) const
{
    return failing.find (name) != failing.end();
}
} // namespace platform::sim
