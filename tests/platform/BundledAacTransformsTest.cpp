/*
 * Checks the loader for the AAC codec library carried in the bundle. For each way of placing the
 * library file, startup gives kS_OK for the built library copied as a plain file. It gives
 * kE_NOINTERFACE for a missing file, a symlink, group- or world-writable copies, a library without
 * the entry, a non-library and a folder. Encoders and decoders can be created only after a startup
 * that succeeded. A second case opens a loaded encoder for 128 kbit/s AAC and expects a decoder
 * configuration in the output type.
 */
#include "platform/AacTransform.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace
{
namespace fs = std::filesystem;
using platform::AacTransform;

// The codec library the plug-in's bundle carries, copied into place as each case wants it.
struct LibraryCase
{
    const char* name;
    std::function<void (const fs::path& built, const fs::path& place)> makeAt;
    // The result that startup() must give for this case.
    int32_t startup;
};

void copyWithPermissions (const fs::path& built, const fs::path& place, fs::perms permissions)
{
    fs::copy_file (built, place);
    fs::permissions (place, permissions, fs::perm_options::replace);
}

// Mode 0755, which is writable only by the owner.
const fs::perms plain = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read
                        | fs::perms::others_exec;

const LibraryCase cases[] = {
    { "the built library", [] (auto& built, auto& place) { copyWithPermissions (built, place, plain); }, platform::kS_OK },
    { "missing", [] (auto&, auto&) {}, platform::kE_NOINTERFACE },
    { "a link to the library",
      [] (auto& built, auto& place) {
          // The real file sits beside the expected name, so the only difference from the first
          // case is the link.
          copyWithPermissions (built, place.parent_path() / "real.so", plain);
          fs::create_symlink (place.parent_path() / "real.so", place);
      },
      platform::kE_NOINTERFACE },
    { "writable by the group",
      [] (auto& built, auto& place) { copyWithPermissions (built, place, plain | fs::perms::group_write); },
      platform::kE_NOINTERFACE },
    { "writable by anyone",
      [] (auto& built, auto& place) { copyWithPermissions (built, place, plain | fs::perms::others_write); },
      platform::kE_NOINTERFACE },
    { "a library without the entry",
      [] (auto&, auto& place) { copyWithPermissions ("/usr/lib/x86_64-linux-gnu/libz.so.1", place, plain); },
      platform::kE_NOINTERFACE },
    { "no library at all", [] (auto&, auto& place) { std::ofstream (place) << "not a library"; }, platform::kE_NOINTERFACE },
    { "a folder", [] (auto&, auto& place) { fs::create_directory (place); }, platform::kE_NOINTERFACE },
};

TEST (BundledAacTransforms, LoadOnlyAPlainLibraryNoOneElseMayRewrite)
{
    const fs::path built = testsupport::builtPath ("CODEC_LIBRARY");
    ASSERT_TRUE (fs::is_regular_file (built)) << built;
    for (const auto& library : cases)
    {
        SCOPED_TRACE (library.name);
        testsupport::TemporaryFolder folder;
        const auto place = folder.path() / platform::bundledAacLibraryName;
        library.makeAt (built, place);

        auto transforms = platform::makeBundledAacTransforms (place.string());
        std::unique_ptr<AacTransform> encoder;
        // Before startup, nothing can be created, whatever the file is.
        EXPECT_EQ (transforms->createEncoder (encoder), platform::kE_NOINTERFACE) << "before startup";
        ASSERT_EQ (transforms->startup(), library.startup);

        std::unique_ptr<AacTransform> decoder;
        // After a failed startup, creation keeps failing with kE_NOINTERFACE.
        const auto created = library.startup == platform::kS_OK ? platform::kS_OK : platform::kE_NOINTERFACE;
        EXPECT_EQ (transforms->createEncoder (encoder), created);
        EXPECT_EQ (transforms->createDecoder (decoder), created);
        // Both objects exist exactly when creation succeeded.
        EXPECT_EQ (encoder != nullptr && decoder != nullptr, created == platform::kS_OK);
        transforms->shutdown();
    }
}

// A loaded library's encoder is FFmpeg's: it opens for 128 kbit/s AAC and
// hands out the decoder configuration.
TEST (BundledAacTransforms, TheLoadedEncoderOpensForAac)
{
    testsupport::TemporaryFolder folder;
    const auto place = folder.path() / platform::bundledAacLibraryName;
    copyWithPermissions (testsupport::builtPath ("CODEC_LIBRARY"), place, plain);
    auto transforms = platform::makeBundledAacTransforms (place.string());
    ASSERT_EQ (transforms->startup(), platform::kS_OK);
    std::unique_ptr<AacTransform> encoder;
    ASSERT_EQ (transforms->createEncoder (encoder), platform::kS_OK);
    ASSERT_EQ (encoder->setInputType (platform::stereoAudioType (platform::AudioSubtype::pcm, 16, 48000)), platform::kS_OK);
    auto aac = platform::stereoAudioType (platform::AudioSubtype::aac, 16, 48000);
    // 128000 bit/s divided by 8 gives 16000 bytes per second.
    aac.avgBytesPerSecond = 128000 / 8;
    ASSERT_EQ (encoder->setOutputType (aac), platform::kS_OK);
    platform::AudioMediaType current;
    ASSERT_EQ (encoder->getOutputCurrentType (current), platform::kS_OK);
    EXPECT_FALSE (current.userData.empty());
}
} // namespace
