#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Reading a saved state that a host hands back: JUCE's binary XML form ("VC2!",
// a little-endian byte count, the XML text).
namespace savedstate
{
// Our own state is a few kB; the page's two longest texts are bounded at
// 262144 characters each, at most six bytes apiece once escaped. Anything
// longer is not ours, and JUCE's XML reader would spend time growing with the
// square of a long text's entities on the host's thread.
inline constexpr int maxStateBytes = 4 * 1024 * 1024;

// The tree the blob holds. A damaged field costs only that field: text that
// is not UTF-8 drops the attribute (or element) it lies in, so it falls back
// to its default, and a name given twice (an attribute, or the "id" of two
// children of the root) keeps its last usable copy. Invalid when the blob is
// not whole binary XML within the bounds of size and nesting, declares a
// document type (JUCE never writes one), or its root is not `rootType`
// (compared ignoring case).
juce::ValueTree read (const void* data, int sizeInBytes, const juce::Identifier& rootType);

// The children a parameter is saved in: tag "PARAM", its "id" and its "value".
inline const juce::Identifier parameterTag { "PARAM" };
inline const juce::Identifier idProperty { "id" };
inline const juce::Identifier valueProperty { "value" };

// Every saved value of a host parameter in `restored` becomes the number the
// parameter will hold: finite (the default for anything else), in range and
// on its step. The tree then saves exactly what plays. JUCE binds a parameter
// to any child that carries its id, whatever the child's tag, so every such
// child is visited.
void normaliseParameterValues (juce::ValueTree& restored, const juce::AudioProcessorValueTreeState& parameters);
} // namespace savedstate
