#pragma once

#include <unistd.h>

#include <filesystem>
#include <utility>

namespace platform::linux_impl
{
// Owns a file descriptor and closes it once.
class FileDescriptor
{
public:
    FileDescriptor() = default;
    explicit FileDescriptor (int descriptorToOwn) : descriptor (descriptorToOwn) {}
    FileDescriptor (FileDescriptor&& other) noexcept : descriptor (std::exchange (other.descriptor, -1)) {}
    FileDescriptor& operator= (FileDescriptor&& other) noexcept
    {
        if (this != &other)
        {
            reset();
            descriptor = std::exchange (other.descriptor, -1);
        }
        return *this;
    }
    FileDescriptor (const FileDescriptor&) = delete;
    FileDescriptor& operator= (const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }

    int get() const { return descriptor; }
    bool isValid() const { return descriptor >= 0; }

    void reset()
    {
        if (descriptor >= 0)
            ::close (descriptor);
        descriptor = -1;
    }

private:
    int descriptor = -1;
};

// Opens a plain file of this user's, never through a link, never blocking,
// never inherited by started programs (new files get mode 0600); invalid for
// anything else.
FileDescriptor openOwnPlainFile (const std::filesystem::path& path, int flags);

// Whether the path (not followed through a link) leads to the open file.
bool namesOpenFile (const std::filesystem::path& path, int descriptor);
} // namespace platform::linux_impl
