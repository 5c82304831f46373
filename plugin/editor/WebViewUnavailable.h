#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Shown instead of the page when no web view can be made: says so, offers the
// web view's download and copies a line of support details.
class WebViewUnavailable : public juce::Component
{
public:
    static constexpr int panelWidth = 540;
    static constexpr int panelHeight = 194;

    WebViewUnavailable (std::function<void (const juce::String&)> openExternal,
                        std::function<bool (const juce::String&)> copyToClipboard);
    ~WebViewUnavailable() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void setDetails (juce::String newDetails);

    juce::TextButton downloadButton { "Install WebKitGTK" };
    juce::TextButton copyButton { "Copy details for support" };

private:
    juce::String details;
};

// One line for support: version, system, host and what of the web view was found.
juce::String buildSupportDetails (bool webKitFound, bool displayOpen);
