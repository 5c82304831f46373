/*
 * Writes and copies a text field shared with another process under a sequence counter; the reader
 * keeps its copy only if the counter did not move while it copied.
 */
#include "shared/SequencedText.h"

#include "shared/SequenceCounter.h"
#include "shared/SharedField.h"

#include <algorithm>

namespace shared
{
void writeSequencedText (uint32_t& sequence, std::span<char> field, std::string_view text)
{
    if (field.empty())
        return;
    // One byte always stays for the NUL, so an 8-byte field takes at most 7 characters of text.
    const std::size_t length = std::min (text.size(), field.size() - 1);

    const uint32_t base = beginSequencedWrite (sequence);
    for (std::size_t i = 0; i < length; ++i)
        storeGuarded (field[i], text[i]);
    storeGuarded (field[length], '\0');
    endSequencedWrite (sequence, base);
}

bool copySequencedText (uint32_t& sequence, std::span<char> field, std::span<char> copy)
{
    if (field.empty() || copy.size() != field.size())
        return false;
    const auto before = beginSequencedRead (sequence);
    if (! before)
        return false;

    for (std::size_t i = 0; i < field.size(); ++i)
        copy[i] = loadGuarded (field[i]);
    copy[field.size() - 1] = '\0';
    return sequenceUnchanged (sequence, *before);
}
} // namespace shared
