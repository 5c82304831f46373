#pragma once

#include "platform/Sections.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace shared
{
// A mapped view typed as one of the section layouts. Empty (false) when the
// section could not be created, opened or mapped, or its view cannot hold the
// layout; destroying it unmaps the view.
template <typename Section>
class MappedSection
{
public:
    MappedSection() = default;

    static MappedSection adopt (std::unique_ptr<platform::SectionView> view)
    {
        MappedSection mapped;
        if (view != nullptr && canHold (*view))
            mapped.view = std::move (view);
        return mapped;
    }

    explicit operator bool() const { return view != nullptr; }
    Section* get() const { return view != nullptr ? static_cast<Section*> (view->data()) : nullptr; }
    Section& operator*() const { return *get(); }
    // Mapped, and still the named section, whole.
    bool isIntact() { return view != nullptr && view->isIntact(); }
    Section* operator->() const { return get(); }

private:
    static bool canHold (platform::SectionView& candidate)
    {
        const auto address = reinterpret_cast<std::uintptr_t> (candidate.data());
        return candidate.data() != nullptr && candidate.size() >= sizeof (Section)
               && address % alignof (Section) == 0;
    }

    std::unique_ptr<platform::SectionView> view;
};
} // namespace shared
