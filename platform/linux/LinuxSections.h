#pragma once

#include "platform/Sections.h"

namespace platform
{
// Named sections as files in the user's private folder, mapped shared. Every
// view holds a shared lock on its file; a creator that can lock it exclusively
// knows nobody holds the section and starts it afresh, zeroed, so a section
// lives only while some view of it exists.
class LinuxSections : public Sections
{
public:
    CreatedSection createOrOpen (std::string_view name, std::size_t size) override;
    bool exists (std::string_view name) override;
    std::unique_ptr<SectionView> openExisting (std::string_view name, std::size_t size) override;
};
} // namespace platform
