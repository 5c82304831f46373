#pragma once

#include <juce_events/juce_events.h>

// A JUCE application for a test or bench program: any number may run at once,
// it has nothing to do on suspend or resume, and it quits when asked.
class PlainApplication : public juce::JUCEApplicationBase
{
public:
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}
    void suspended() override {}
    void resumed() override {}
    void systemRequestedQuit() override { quit(); }
    void unhandledException (const std::exception*, const juce::String&, int) override {}
};
