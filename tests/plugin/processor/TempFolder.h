#pragma once

#include "tests/support/TemporaryFolder.h"

#include <juce_core/juce_core.h>

#include <filesystem>

// A fresh folder under the system's temporary folder, removed afterwards,
// also seen as a juce::File for the processor's code.
class TempFolder
{
public:
    const juce::File& file() const { return folder; }
    const std::filesystem::path& path() const { return temporary.path(); }
    juce::File child (const juce::String& relativePath) const { return folder.getChildFile (relativePath); }

private:
    testsupport::TemporaryFolder temporary;
    juce::File folder { temporary.path().string() };
};
