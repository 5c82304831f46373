// Read by juce_gui_extra when a plug-in's web view runs WebKit in JUCE's small
// helper program. The plug-in module defines the helper's bytes; in any other
// program these empty defaults stand, and no helper is written. Neither is
// const, so the compiler cannot fold the defaults into JUCE's code.
#pragma once

namespace LinuxSubprocessHelperBinaryData
{
__attribute__ ((weak)) const char* juce_linux_subprocess_helper = nullptr;
__attribute__ ((weak)) int juce_linux_subprocess_helperSize = 0;
} // namespace LinuxSubprocessHelperBinaryData
