#include "platform/AacTransform.h"

#include <juce_core/juce_core.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
namespace
{
using MakeTransforms = AacTransforms* (*)();

// Only a plain file in the module's own folder that no one else may rewrite:
// whatever is loaded runs inside the host.
bool trustedLibrary (const juce::File& library)
{
    struct stat status {};
    if (::lstat (library.getFullPathName().toRawUTF8(), &status) != 0 || ! S_ISREG (status.st_mode))
        return false;
    const bool ownedByUsOrSystem = status.st_uid == ::geteuid() || status.st_uid == 0;
    const bool writableByOthers = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    return ownedByUsOrSystem && ! writableByOthers;
}

MakeTransforms loadMakeTransforms (const juce::File& library)
{
    if (! trustedLibrary (library))
        return nullptr;
    // Kept loaded: transforms it made may outlive any one owner.
    void* handle = ::dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    return handle != nullptr ? reinterpret_cast<MakeTransforms> (::dlsym (handle, bundledAacEntryName)) : nullptr;
}

class BundledAacTransforms final : public AacTransforms
{
public:
    explicit BundledAacTransforms (std::string libraryPathToUse) : libraryPath (std::move (libraryPathToUse)) {}

    // FFmpeg needs no apartment; there is nothing to join before the library is loaded.
    int32_t joinThreadApartment() override { return kS_OK; }
    void leaveThreadApartment() override {}

    int32_t startup() override
    {
        if (loaded == nullptr)
            if (auto make = loadMakeTransforms (juce::File (libraryPath)))
                loaded.reset (make());
        return loaded != nullptr ? loaded->startup() : kE_NOINTERFACE;
    }

    void shutdown() override
    {
        if (loaded != nullptr)
            loaded->shutdown();
    }

    int32_t createEncoder (std::unique_ptr<AacTransform>& encoder) override
    {
        return loaded != nullptr ? loaded->createEncoder (encoder) : kE_NOINTERFACE;
    }

    int32_t createDecoder (std::unique_ptr<AacTransform>& decoder) override
    {
        return loaded != nullptr ? loaded->createDecoder (decoder) : kE_NOINTERFACE;
    }

private:
    std::string libraryPath;
    std::unique_ptr<AacTransforms> loaded;
};
} // namespace

std::unique_ptr<AacTransforms> makeBundledAacTransforms (std::string libraryPath)
{
    return std::make_unique<BundledAacTransforms> (std::move (libraryPath));
}

std::string aacLibraryBesideThisModule()
{
    const auto module = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getLinkedTarget();
    return module.getSiblingFile (bundledAacLibraryName).getFullPathName().toStdString();
}
} // namespace platform
