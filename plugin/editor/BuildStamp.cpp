#include "plugin/editor/MeterNatives.h"

// Alone in its file so that the stamp is the time this file was compiled.
juce::String natives::buildStamp()
{
    return __DATE__ " " __TIME__;
}
