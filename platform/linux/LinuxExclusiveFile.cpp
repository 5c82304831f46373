#include "platform/ExclusiveFile.h"

#include "platform/linux/FileDescriptor.h"
#include "platform/linux/FileLocks.h"

#include <fcntl.h>

#include <utility>

namespace platform
{
namespace
{
// The lock is an open-file-description lock, so a second open in this same
// process is refused as one from another process would be.
class LinuxHeldFile : public HeldFile
{
public:
    explicit LinuxHeldFile (linux_impl::FileDescriptor descriptorToKeep) : descriptor (std::move (descriptorToKeep)) {}

private:
    linux_impl::FileDescriptor descriptor;
};
} // namespace

std::unique_ptr<HeldFile> holdFileExclusively (const std::filesystem::path& file)
{
    auto descriptor = linux_impl::openOwnPlainFile (file, O_RDWR | O_CREAT);
    if (! descriptor.isValid())
        return nullptr;
    if (linux_impl::tryLockWholeFile (descriptor.get(), linux_impl::LockKind::exclusive) != linux_impl::LockAttempt::acquired)
        return nullptr;
    return std::make_unique<LinuxHeldFile> (std::move (descriptor));
}
} // namespace platform
