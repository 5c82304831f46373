#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// Text fields guarded by a sequence counter: the ring's referenceAppId (written
// by the plug-in, read by the helper) and the sibling section's capturePath
// (written by the helper).
namespace shared
{
// Copies at most field.size() - 1 bytes of `text` and a terminating NUL while the
// sequence is odd; longer text is cut.
void writeSequencedText (uint32_t& sequence, std::span<char> field, std::string_view text);

// One consistent copy of the whole field into `copy`, its last byte forced to NUL;
// false while the writer is busy or when it moved during the copy.
bool copySequencedText (uint32_t& sequence, std::span<char> field, std::span<char> copy);

// Remembers the last consistent value; a read that fails keeps it.
template <std::size_t fieldBytes>
class SequencedTextReader
{
public:
    // True when a fresh consistent copy was taken.
    bool refresh (uint32_t& sequence, char (&field)[fieldBytes])
    {
        std::array<char, fieldBytes> copy;
        if (! copySequencedText (sequence, field, copy))
            return false;
        value = copy;
        return true;
    }

    std::string_view text() const { return value.data(); }

private:
    std::array<char, fieldBytes> value {};
};
} // namespace shared
