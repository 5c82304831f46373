#pragma once

#include "platform/Sections.h"

#include <memory>

namespace platform
{
// Named sections as files in the user's private folder, mapped shared. Every
// mapping holds a shared lock on its file; a creator that can lock it
// exclusively knows nobody holds the section and starts it afresh, zeroed, so
// a section lives only while some view of it exists.
//
// The views one object hands out for one file share one mapping, which lives
// while any of them does: a host running many instances holds one mapping per
// section, not one per instance.
class LinuxSections : public Sections
{
public:
    LinuxSections();
    ~LinuxSections() override;

    CreatedSection createOrOpen (std::string_view name, std::size_t size) override;
    bool exists (std::string_view name) override;
    std::unique_ptr<SectionView> openExisting (std::string_view name, std::size_t size) override;

    class SharedMappings;

private:
    std::unique_ptr<SharedMappings> mappings;
};
} // namespace platform
