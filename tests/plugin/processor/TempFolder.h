#pragma once

#include <juce_core/juce_core.h>

#include <filesystem>

// A fresh folder under the system's temporary folder, removed afterwards.
class TempFolder
{
public:
    TempFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("duoflect-processor-test-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }
    ~TempFolder() { folder.deleteRecursively(); }

    const juce::File& file() const { return folder; }
    std::filesystem::path path() const { return folder.getFullPathName().toStdString(); }
    juce::File child (const juce::String& relativePath) const { return folder.getChildFile (relativePath); }

private:
    juce::File folder;
};
