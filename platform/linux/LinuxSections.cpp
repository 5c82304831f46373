#include "platform/linux/LinuxSections.h"

#include "platform/linux/FileDescriptor.h"
#include "platform/linux/FileLocks.h"
#include "platform/linux/MappingGuard.h"
#include "platform/linux/NamedObjectFolder.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace platform
{
namespace
{
using linux_impl::FileDescriptor;
using linux_impl::LockAttempt;
using linux_impl::LockKind;
using FileIdentity = std::pair<dev_t, ino_t>;

// One mapping of a section file; it drops its hold on the section when the
// last view of it goes.
class MappedFile
{
public:
    MappedFile (FileDescriptor lockedFile, std::filesystem::path filePath, void* mappedAddress, std::size_t mappedSize,
                int guardSlot)
        : file (std::move (lockedFile)), path (std::move (filePath)), address (mappedAddress), length (mappedSize),
          slot (guardSlot)
    {
    }

    ~MappedFile()
    {
        linux_impl::unguardMapping (slot);
        ::munmap (address, length);
    }

    MappedFile (const MappedFile&) = delete;
    MappedFile& operator= (const MappedFile&) = delete;

    void* data() const { return address; }
    std::size_t size() const { return length; }

    bool isIntact()
    {
        struct stat mapped {};
        if (::fstat (file.get(), &mapped) != 0)
            return false;
        const bool cutShort = static_cast<std::size_t> (mapped.st_size) < length;
        if (cutShort)
            takeNameAway();
        return ! cutShort && ! linux_impl::isCutOff (slot) && linux_impl::namesOpenFile (path, file.get());
    }

private:
    // A section cut short has lost its contents for every holder, and the
    // holders that never touch the lost pages would not notice: with the name
    // gone, each of them finds it no longer named and maps the fresh section
    // its creator starts.
    void takeNameAway()
    {
        if (linux_impl::namesOpenFile (path, file.get()))
            ::unlink (path.c_str());
    }

    FileDescriptor file;
    std::filesystem::path path;
    void* address;
    std::size_t length;
    int slot;
};

class LinuxSectionView : public SectionView
{
public:
    LinuxSectionView (std::shared_ptr<MappedFile> mappedFile, std::size_t viewSize)
        : mapped (std::move (mappedFile)), length (viewSize)
    {
    }

    void* data() override { return mapped->data(); }
    std::size_t size() const override { return length; }
    bool isIntact() override { return mapped->isIntact(); }

private:
    std::shared_ptr<MappedFile> mapped;
    std::size_t length;
};

std::optional<FileIdentity> identityOf (int descriptor)
{
    struct stat info {};
    if (::fstat (descriptor, &info) != 0)
        return std::nullopt;
    return FileIdentity { info.st_dev, info.st_ino };
}

std::optional<std::filesystem::path> sectionPath (std::string_view name)
{
    return linux_impl::namedObjectPath (linux_impl::NamedObjectKind::section, name);
}

bool fileHoldsAtLeast (int descriptor, std::size_t size)
{
    struct stat info {};
    return ::fstat (descriptor, &info) == 0 && static_cast<std::size_t> (info.st_size) >= size;
}
} // namespace

class LinuxSections::SharedMappings
{
public:
    // A further view of a mapping held of the open file, when that mapping is
    // at least `size` long and still the named section, whole.
    std::unique_ptr<SectionView> viewOfHeld (int descriptor, std::size_t size)
    {
        const auto identity = identityOf (descriptor);
        if (! identity)
            return nullptr;
        const std::scoped_lock hold (lock);
        const auto found = held.find (*identity);
        auto mapped = found != held.end() ? found->second.lock() : nullptr;
        if (mapped == nullptr || mapped->size() < size || ! mapped->isIntact())
            return nullptr;
        return std::make_unique<LinuxSectionView> (std::move (mapped), size);
    }

    std::unique_ptr<SectionView> map (FileDescriptor file, const std::filesystem::path& path, std::size_t size)
    {
        const auto identity = identityOf (file.get());
        if (! identity)
            return nullptr;
        void* address = ::mmap (nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file.get(), 0);
        if (address == MAP_FAILED)
            return nullptr;
        // Another process of the user can cut the file short under the
        // mapping: only a guarded mapping is handed out.
        const auto slot = linux_impl::guardMapping (address, size);
        if (! slot)
        {
            ::munmap (address, size);
            return nullptr;
        }
        auto mapped = std::make_shared<MappedFile> (std::move (file), path, address, size, *slot);
        remember (*identity, mapped);
        return std::make_unique<LinuxSectionView> (std::move (mapped), size);
    }

    // With the exclusive lock held: nobody else holds the section, so it
    // starts afresh, zeroed, before the lock is shared again.
    std::unique_ptr<SectionView> startAfresh (FileDescriptor file, const std::filesystem::path& path, std::size_t size)
    {
        if (::ftruncate (file.get(), 0) != 0 || ::ftruncate (file.get(), static_cast<off_t> (size)) != 0
            || ::fchmod (file.get(), 0600) != 0)
            return nullptr;
        if (linux_impl::tryLockWholeFile (file.get(), LockKind::shared) != LockAttempt::acquired)
            return nullptr;
        return map (std::move (file), path, size);
    }

private:
    void remember (FileIdentity identity, const std::shared_ptr<MappedFile>& mapped)
    {
        const std::scoped_lock hold (lock);
        std::erase_if (held, [] (const auto& entry) { return entry.second.expired(); });
        held[identity] = mapped;
    }

    std::mutex lock;
    std::map<FileIdentity, std::weak_ptr<MappedFile>> held;
};

LinuxSections::LinuxSections() : mappings (std::make_unique<SharedMappings>()) {}
LinuxSections::~LinuxSections() = default;

CreatedSection LinuxSections::createOrOpen (std::string_view name, std::size_t size)
{
    const auto path = sectionPath (name);
    if (! path || size == 0)
        return {};
    auto file = linux_impl::openOwnPlainFile (*path, O_RDWR | O_CREAT);
    if (! file.isValid())
        return {};
    if (auto held = mappings->viewOfHeld (file.get(), size))
        return { std::move (held), true };

    auto attempt = linux_impl::tryLockWholeFile (file.get(), LockKind::exclusive);
    if (attempt == LockAttempt::heldByOthers)
    {
        // Someone holds it, or is just starting it afresh: wait for that, then
        // check whether the others have gone in the meantime (a creator that
        // died half-way leaves a file to start afresh).
        if (! linux_impl::waitLockWholeFile (file.get(), LockKind::shared))
            return {};
        attempt = linux_impl::tryLockWholeFile (file.get(), LockKind::exclusive);
        if (attempt == LockAttempt::heldByOthers)
        {
            if (! fileHoldsAtLeast (file.get(), size))
                return { nullptr, true };
            return { mappings->map (std::move (file), *path, size), true };
        }
    }
    if (attempt != LockAttempt::acquired)
        return {};
    return { mappings->startAfresh (std::move (file), *path, size), false };
}

bool LinuxSections::exists (std::string_view name)
{
    const auto path = sectionPath (name);
    if (! path)
        return false;
    const auto file = linux_impl::openOwnPlainFile (*path, O_RDONLY);
    return file.isValid() && linux_impl::isLockedByOthers (file.get());
}

std::unique_ptr<SectionView> LinuxSections::openExisting (std::string_view name, std::size_t size)
{
    const auto path = sectionPath (name);
    if (! path)
        return nullptr;
    // Someone must hold it at the moment of opening; whoever leaves after
    // that leaves the section to this view.
    auto file = linux_impl::openOwnPlainFile (*path, O_RDWR);
    if (! file.isValid())
        return nullptr;
    if (auto held = mappings->viewOfHeld (file.get(), size))
        return held;
    if (! linux_impl::isLockedByOthers (file.get())
        || ! linux_impl::waitLockWholeFile (file.get(), LockKind::shared) || ! fileHoldsAtLeast (file.get(), size))
        return nullptr;
    return mappings->map (std::move (file), *path, size);
}
} // namespace platform
