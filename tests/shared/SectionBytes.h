/*
 * SectionStorage gives a test bytes sized and aligned for one section type, all set to a chosen
 * fill and viewed as the section without running any constructor. ByteImage builds the expected
 * bytes, sameBytes compares the two, and readAt and writeAt move single values by memcpy.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

// Raw section memory and byte images built from offsets, so that tests check
// layouts byte by byte without going through the structs under test.
namespace sectiontest
{
template <typename Section>
struct SectionStorage
{
    explicit SectionStorage (unsigned char fill) { std::memset (bytes, fill, sizeof (bytes)); }

    // No constructor runs, so every byte keeps the fill until an initialiser or a test writes it.
    Section& section() { return *std::launder (reinterpret_cast<Section*> (bytes)); }

    alignas (Section) unsigned char bytes[sizeof (Section)];
};

template <typename Section>
std::unique_ptr<SectionStorage<Section>> filledWith (unsigned char fill)
{
    return std::make_unique<SectionStorage<Section>> (fill);
}

class ByteImage
{
public:
    ByteImage (std::size_t size, unsigned char fill) : bytes (size, fill) {}

    template <typename T>
    ByteImage& put (std::size_t offset, T value)
    {
        // No bounds check is made, so offset plus sizeof(T) must stay within the image.
        std::memcpy (bytes.data() + offset, &value, sizeof (value));
        return *this;
    }

    // Bytes first..last, both included.
    ByteImage& zero (std::size_t first, std::size_t last)
    {
        // Requires first <= last; the length counts both ends.
        std::memset (bytes.data() + first, 0, last - first + 1);
        return *this;
    }

    const std::vector<unsigned char>& data() const { return bytes; }

private:
    std::vector<unsigned char> bytes;
};

// Compares as many bytes as the expected image holds, so actual must have at least that many. It
// reports the first differing offset and both bytes in hex.
inline ::testing::AssertionResult sameBytes (const void* actual, const ByteImage& expected)
{
    const auto* seen = static_cast<const unsigned char*> (actual);
    for (std::size_t offset = 0; offset < expected.data().size(); ++offset)
        if (seen[offset] != expected.data()[offset])
            return ::testing::AssertionFailure() << "first difference at offset " << offset << ": 0x" << std::hex
                                                 << int (seen[offset]) << " instead of 0x"
                                                 << int (expected.data()[offset]);
    return ::testing::AssertionSuccess();
}

template <typename T>
T readAt (const void* base, std::size_t offset)
{
    T value;
    // memcpy works at any offset, aligned or not, and never reads through a pointer of the wrong
    // type.
    std::memcpy (&value, static_cast<const unsigned char*> (base) + offset, sizeof (value));
    return value;
}

template <typename T>
void writeAt (void* base, std::size_t offset, T value)
{
    std::memcpy (static_cast<unsigned char*> (base) + offset, &value, sizeof (value));
}
} // namespace sectiontest
