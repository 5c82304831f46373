/*
 * Checks which views MappedSection<StereoFieldSection>::adopt accepts. A fake view reports a
 * chosen address and size, and the result must be empty unless the address is non-null and aligned
 * and the view is at least as large as the section. An empty result converts to false and its
 * get() returns null.
 */
#include "shared/MappedSection.h"

#include "shared/StereoFieldSection.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>

using namespace shared;

namespace
{
class FakeView : public platform::SectionView
{
public:
    FakeView (void* address, std::size_t bytes) : address (address), bytes (bytes) {}
    void* data() override { return address; }
    std::size_t size() const override { return bytes; }
    // Always intact, so only the address and size decide each case.
    bool isIntact() override { return true; }

private:
    void* address;
    std::size_t bytes;
};

// The eight spare bytes keep the larger-view case in bounds, and memory + 1 gives an address off
// the 8-byte alignment.
alignas (8) unsigned char memory[stereoFieldSectionSize + 8];
} // namespace

TEST (MappedSection, takesOnlyViewsThatCanHoldTheLayout)
{
    struct Case
    {
        const char* what;
        void* address;
        std::size_t size;
        bool taken;
    };
    const Case cases[] = {
        { "whole section", memory, stereoFieldSectionSize, true },
        { "larger view", memory, stereoFieldSectionSize + 8, true },
        { "one byte short", memory, stereoFieldSectionSize - 1, false },
        { "misaligned", memory + 1, stereoFieldSectionSize, false },
        { "no memory", nullptr, stereoFieldSectionSize, false },
    };
    for (const auto& c : cases)
    {
        auto mapped = MappedSection<StereoFieldSection>::adopt (std::make_unique<FakeView> (c.address, c.size));
        EXPECT_EQ (static_cast<bool> (mapped), c.taken) << c.what;
        EXPECT_EQ (mapped.get() != nullptr, c.taken) << c.what;
    }
    // A null view is refused too.
    EXPECT_FALSE (MappedSection<StereoFieldSection>::adopt (nullptr));
}
