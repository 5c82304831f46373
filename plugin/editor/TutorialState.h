#pragma once

#include "platform/ExclusiveFile.h"

#include <juce_core/juce_core.h>

#include <memory>

// Whether the guided tour has been seen ("tutorial.json") and which editor
// shows it now: the one holding "tutorial.lock" open, in any process.
class TutorialState
{
public:
    explicit TutorialState (juce::File settingsFolder);
    ~TutorialState();

    // "paid" (show the tour; the lock stays held), "none", "busy" or "unavailable".
    juce::String begin (bool force);
    // Stores the tour as seen while one is in progress here; the write result.
    bool markVisible();
    // Ends this editor's tour and gives the lock up.
    void release();

    bool holdsLock() const { return lock != nullptr; }

private:
    void readSeenState();

    juce::File folder;
    juce::String tourKind;
    bool firstRunSeen = false;
    bool paidTourSeen = false;
    std::unique_ptr<platform::HeldFile> lock;
};
