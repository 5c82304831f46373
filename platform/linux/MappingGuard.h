#pragma once

#include <cstddef>
#include <optional>

namespace platform::linux_impl
{
// Keeps a shared mapping of a file that another process cuts short from
// killing this process. Touching a page past the end of the file raises
// SIGBUS; a process-wide handler, installed with the first guarded mapping and
// chained to the handler that was there before, looks the address up in a
// fixed table of our guarded mappings. Inside one of them, it maps zero pages
// over the whole mapping, so the access and every later one succeed on memory
// that nobody else sees, and marks the mapping as cut off; its owner then
// maps the section anew. Any other fault goes on to the previous handler, or
// to the default action. The handler only reads the table (lock-free atomics)
// and calls mmap.
//
// Guards `length` bytes at `address`; nothing when the table is full.
std::optional<int> guardMapping (void* address, std::size_t length);
// Before the mapping is unmapped.
void unguardMapping (int slot);
// Whether the handler has replaced the mapping's pages.
bool isCutOff (int slot);
} // namespace platform::linux_impl
