// The entry of the plug-in's codec library: FFmpeg lives in this library only,
// so that the plug-in's module, and the web view's child that loads it, do not
// map it until the codec preview first encodes.
#include "platform/AacTransform.h"

#include <string_view>

static_assert (std::string_view (platform::bundledAacEntryName) == "duoflect_make_aac_transforms");

extern "C" __attribute__ ((visibility ("default"))) platform::AacTransforms* duoflect_make_aac_transforms()
{
    return platform::makeLinuxAacTransforms().release();
}
