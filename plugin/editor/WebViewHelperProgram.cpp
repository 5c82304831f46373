// JUCE's Linux web view runs WebKit in a child process. Inside a plug-in that
// child is JUCE's small helper program, written to a temporary file, which
// loads this module again and calls juce_gtkWebkitMain. The helper's bytes
// are linked into the module here; JUCE reads them through these two names.
#ifndef DUOFLECT_WEBVIEW_HELPER_PATH
 #error "DUOFLECT_WEBVIEW_HELPER_PATH names the built helper program"
#endif

asm (".section .rodata.duoflect_webview_helper,\"a\"\n"
     ".balign 16\n"
     ".globl duoflectWebViewHelperStart\n"
     ".hidden duoflectWebViewHelperStart\n"
     "duoflectWebViewHelperStart:\n"
     ".incbin \"" DUOFLECT_WEBVIEW_HELPER_PATH "\"\n"
     ".globl duoflectWebViewHelperEnd\n"
     ".hidden duoflectWebViewHelperEnd\n"
     "duoflectWebViewHelperEnd:\n"
     ".previous\n");

extern "C" const char duoflectWebViewHelperStart[];
extern "C" const char duoflectWebViewHelperEnd[];

namespace LinuxSubprocessHelperBinaryData
{
extern const char* juce_linux_subprocess_helper;
extern int juce_linux_subprocess_helperSize;

const char* juce_linux_subprocess_helper = duoflectWebViewHelperStart;
int juce_linux_subprocess_helperSize = static_cast<int> (duoflectWebViewHelperEnd - duoflectWebViewHelperStart);
} // namespace LinuxSubprocessHelperBinaryData
