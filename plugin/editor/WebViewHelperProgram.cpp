// JUCE's Linux web view runs WebKit in a child process. Inside a plug-in that
// child is JUCE's small helper program, written to a temporary file, which
// loads this module again and calls juce_gtkWebkitMain. The helper's bytes
// are linked into the module from a resource table; JUCE reads them through
// these two names.
#include "webview_helper_table.h"

namespace
{
struct HelperBytes
{
    const char* bytes = nullptr;
    int size = 0;
};

HelperBytes helperProgram()
{
    HelperBytes helper;
    helper.bytes = WebViewHelperData::getNamedResource (WebViewHelperData::namedResourceList[0], helper.size);
    return helper;
}

const HelperBytes helper = helperProgram();
} // namespace

namespace LinuxSubprocessHelperBinaryData
{
extern const char* juce_linux_subprocess_helper;
extern int juce_linux_subprocess_helperSize;

const char* juce_linux_subprocess_helper = helper.bytes;
int juce_linux_subprocess_helperSize = helper.size;
} // namespace LinuxSubprocessHelperBinaryData
