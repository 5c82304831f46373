#pragma once

#include "platform/Sections.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace platform::sim
{
// Named sections in memory, shared by every party that uses this object. A
// section lives while any view of it exists; once the last view is destroyed
// it is gone, and the next creator gets fresh zeroed memory.
class SimSections : public Sections
{
public:
    CreatedSection createOrOpen (std::string_view name, std::size_t size) override;
    bool exists (std::string_view name) override;
    std::unique_ptr<SectionView> openExisting (std::string_view name, std::size_t size) override;

    // While set, creating or opening the named section fails as a failed
    // create or map would; sections already held are not touched.
    void setFailing (std::string_view name, bool failing);
    // As deleting a section's file: views keep their memory, but the name
    // leads nowhere until a creator starts a new section under it.
    void removeName (std::string_view name);
    // Views of the named section that exist now (0: the section is gone).
    int viewCount (std::string_view name);

    struct Memory;

private:
    std::unique_ptr<SectionView> makeView (const std::shared_ptr<Memory>& memory, std::size_t size);
    std::shared_ptr<Memory> findLive (std::string_view name);
    bool isFailing (std::string_view name) const;

    std::mutex lock;
    std::map<std::string, std::weak_ptr<Memory>, std::less<>> sections;
    std::set<std::string, std::less<>> failing;
};
} // namespace platform::sim
