#pragma once

// Stand-ins for the real editor's desktop and audio helper.
#include "plugin/editor/DesktopServices.h"
#include "platform/Platform.h"
#include "shared/SectionOpeners.h"
#include "shared/SharedField.h"

#include <juce_events/juce_events.h>

// The real desktop, except that links are recorded instead of opened.
class RecordingLinuxDesktop : public DesktopServices
{
public:
    bool webKitFound() override { return real->webKitFound(); }
    bool displayOpen() override { return real->displayOpen(); }
    void openExternal (const juce::String& address) override { opened.add (address); }
    bool copyToClipboard (const juce::String& text) override { return real->copyToClipboard (text); }
    juce::Point<float> mousePosition() override { return real->mousePosition(); }
    void focusWindowOf (juce::Component& topLevel) override { real->focusWindowOf (topLevel); }

    std::shared_ptr<DesktopServices> real = makeLinuxDesktopServices();
    juce::StringArray opened;
};

// An audio helper that answers but cannot capture one app on this system:
// it keeps the ring's helper stamp fresh, with capture unsupported.
class HelperThatCannotCapture : private juce::Timer
{
public:
    explicit HelperThatCannotCapture (platform::Platform& platformToUse) : platform (platformToUse)
    {
        stamp();
        startTimer (100);
    }

    ~HelperThatCannotCapture() override { stopTimer(); }

private:
    void timerCallback() override { stamp(); }

    void stamp()
    {
        if (! ring)
            ring = shared::openAudioRing (platform.sections());
        if (! ring)
            return;
        shared::storeShared (ring->captureSupported, 0u);
        shared::storeShared (ring->capturePermitted, 0u);
        shared::storeShared (ring->helperStampMs, platform.clock().preciseMs());
    }

    platform::Platform& platform;
    shared::MappedSection<shared::AudioRingSection> ring;
};

