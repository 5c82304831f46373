#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace platform
{
// A mapped view of a named shared section. Destroying it unmaps the view and
// closes the handle; a section lives only while some process holds a view.
class SectionView
{
public:
    virtual ~SectionView() = default;
    virtual void* data() = 0;
    virtual std::size_t size() const = 0;
    // Whether this view still is the named section, whole. Another process of
    // the user can delete or replace what stands behind a name, or cut the
    // section short; the view keeps working without faults but meets nobody
    // new, and its owner maps the section anew.
    virtual bool isIntact() = 0;
};

struct CreatedSection
{
    std::unique_ptr<SectionView> view; // null when the create or map failed
    bool alreadyExisted = false;       // a fresh section is zero-filled
};

// Named sections ("Local\..." names).
class Sections
{
public:
    virtual ~Sections() = default;

    // Create, or open when some process holds it, and map the whole section.
    virtual CreatedSection createOrOpen (std::string_view name, std::size_t size) = 0;
    // Whether some process holds the section now (a read-only probe).
    virtual bool exists (std::string_view name) = 0;
    // Open and map a section that some process holds; null when none does or
    // it is smaller than `size`.
    virtual std::unique_ptr<SectionView> openExisting (std::string_view name, std::size_t size) = 0;
};
} // namespace platform
