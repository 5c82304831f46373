#pragma once

#include "platform/Platform.h"
#include "plugin/preview/StreamingPreview.h"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// What a processor instance reaches the operating system through. The shipped
// plug-in shares one per process (built on the Linux platform); tests give
// each processor its own over the simulated world.
class ProcessorEnvironment
{
public:
    ProcessorEnvironment (std::shared_ptr<platform::Platform> platformToUse, AacTransformsFactory aacTransformsToUse)
        : sharedPlatform (std::move (platformToUse)), aacTransforms (std::move (aacTransformsToUse))
    {
    }

    platform::Platform& platform() { return *sharedPlatform; }
    // Each codec worker thread makes its own AAC environment with this.
    const AacTransformsFactory& aacTransformsFactory() const { return aacTransforms; }

    // Section views stay mapped for the life of the host process, also after
    // the instance that mapped them is gone: the environment holds them.
    template <typename Mapped>
    void keepMapped (Mapped&& mapped)
    {
        if (! mapped)
            return;
        const std::scoped_lock hold (keptLock);
        kept.push_back (std::make_shared<std::decay_t<Mapped>> (std::forward<Mapped> (mapped)));
    }

private:
    std::shared_ptr<platform::Platform> sharedPlatform;
    AacTransformsFactory aacTransforms;
    std::mutex keptLock;
    std::vector<std::shared_ptr<void>> kept; // destroyed before the platform
};
