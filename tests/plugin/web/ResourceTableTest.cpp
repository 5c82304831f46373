// The generator's table: names, order, lookups and the name hash, on a small
// table made from fixture files.
#include "resource_table_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace
{
// Multiplies by 31 and adds each byte as a signed char, keeping 32 bits after every step. For
// example, Aa gives 65*31 + 97 = 2112 and BB gives 66*31 + 66 = 2112.
std::uint32_t javaStyleHash (const std::string& name)
{
    std::int64_t hash = 0;
    for (const unsigned char c : name)
        hash = (hash * 31 + (c >= 128 ? static_cast<int> (c) - 256 : static_cast<int> (c))) & 0xffffffffLL;
    return static_cast<std::uint32_t> (hash);
}

TEST (ResourceTable, NamesFollowTheFilesInOrder)
{
    ASSERT_EQ (FixtureTable::namedResourceListSize, 4);
    // Each name comes from a file name. Hyphens are dropped, dots become underscores, and a name
    // that would begin with a digit gets a leading underscore, as in 3d-model.obj becoming
    // _3dmodel_obj.
    const char* names[] = { "Aa", "mynotes_v2_txt", "empty_bin", "_3dmodel_obj" };
    const char* files[] = { "Aa", "my-notes.v2.txt", "empty.bin", "3d-model.obj" };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_STREQ (FixtureTable::namedResourceList[i], names[i]);
        EXPECT_STREQ (FixtureTable::originalFilenames[i], files[i]);
        EXPECT_STREQ (FixtureTable::getNamedResourceOriginalFilename (names[i]), files[i]);
    }
}

TEST (ResourceTable, KnownNamesGiveTheirBytes)
{
    int size = -1;
    const char* bytes = FixtureTable::getNamedResource ("mynotes_v2_txt", size);
    ASSERT_NE (bytes, nullptr);
    EXPECT_EQ (std::string (bytes, static_cast<size_t> (size)), "second file\n");
    // A zero byte follows the last byte of a resource, so text resources can also be read as C
    // strings.
    EXPECT_EQ (bytes[size], '\0');

    bytes = FixtureTable::getNamedResource ("empty_bin", size);
    ASSERT_NE (bytes, nullptr);
    EXPECT_EQ (size, 0);
}

TEST (ResourceTable, UnknownNullEmptyAndCollidingNamesGiveNothing)
{
    // "BB" has the same 31-hash as "Aa": the name itself must decide.
    ASSERT_EQ (javaStyleHash ("BB"), javaStyleHash ("Aa"));
    // Lookup is exact and case-sensitive, so a name one character short or in capitals fails just
    // like an unknown name.
    for (const char* name : { "nope", "", "BB", "mynotes_v2_tx", "MYNOTES_V2_TXT" })
    {
        int size = 99;
        EXPECT_EQ (FixtureTable::getNamedResource (name, size), nullptr) << name;
        // Every miss resets size to 0, overwriting the 99 set before the call.
        EXPECT_EQ (size, 0) << name;
        EXPECT_EQ (FixtureTable::getNamedResourceOriginalFilename (name), nullptr) << name;
    }
    int size = 99;
    // A null name is answered like an unknown one, with no crash, a null result and size 0.
    EXPECT_EQ (FixtureTable::getNamedResource (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);
    EXPECT_EQ (FixtureTable::getNamedResourceOriginalFilename (nullptr), nullptr);
}
} // namespace
