/*
 * Draws the fallback panel shown when no web view can be made: a title, an explanation, a small
 * line of support details and a bottom row of two buttons. The constructor wires the buttons to
 * the two callbacks it is given, so the component opens nothing and touches no clipboard itself.
 * resized lays out the button row and paint draws the text, both from the same inset area. The
 * details stay empty until setDetails is called, and buildSupportDetails makes a line for it.
 */
#include "plugin/editor/WebViewUnavailable.h"

#include "plugin/editor/UpdateCheck.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
constexpr int margin = 26;
constexpr const char* title = "Duo Flect needs WebKitGTK";
constexpr const char* explanation =
    "The plugin's interface is drawn by WebKitGTK (libwebkit2gtk-4.1), which is missing here or has no display "
    "to draw on. Install it, then reopen this window -- nothing else needs reinstalling.";
constexpr const char* downloadAddress = "https://webkitgtk.org/";

// The bounds inset by margin on each side, with width and height clamped at zero so a window
// smaller than two margins gives an empty area, not a negative one; e.g. 540 by 194 gives 488 by
// 142 at (26, 26).
juce::Rectangle<int> innerArea (juce::Rectangle<int> bounds)
{
    return { margin, margin, juce::jmax (0, bounds.getWidth() - 2 * margin), juce::jmax (0, bounds.getHeight() - 2 * margin) };
}
} // namespace

WebViewUnavailable::WebViewUnavailable (std::function<void (const juce::String&)> openExternal,
                                        std::function<bool (const juce::String&)> copyToClipboard)
{
    downloadButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff2b2f37));
    copyButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff17191d));
    // The callback is moved into the lambda, so it lives as long as the button's onClick.
    downloadButton.onClick = [open = std::move (openExternal)] { open (downloadAddress); };
    // The label changes to Copied after the first click and then stays; the callback's bool result
    // is not checked.
    copyButton.onClick = [this, copy = std::move (copyToClipboard)] {
        copy (details);
        if (copyButton.getButtonText() != "Copied")
            copyButton.setButtonText ("Copied");
    };
    addAndMakeVisible (downloadButton);
    addAndMakeVisible (copyButton);
}

WebViewUnavailable::~WebViewUnavailable() = default;

void WebViewUnavailable::setDetails (juce::String newDetails)
{
    // swapWith takes over the argument's text without copying it. repaint is needed because paint
    // is the only place the details are drawn.
    details.swapWith (newDetails);
    repaint();
}

void WebViewUnavailable::resized()
{
    const auto inner = innerArea (getLocalBounds());
    // The row is 30 pixels high, less only when the inner area is shorter, and it sits on the
    // inner area's bottom edge.
    const auto rowHeight = juce::jmin (30, inner.getHeight());
    const auto rowTop = inner.getBottom() - rowHeight;
    // The download button takes half the width less 5, and the copy button takes the rest less a
    // 10-pixel gap; e.g. inner width 488 gives 239 and 239.
    const auto downloadWidth = juce::jmin (inner.getWidth(), inner.getWidth() / 2 - 5);
    downloadButton.setBounds (margin, rowTop, downloadWidth, rowHeight);
    copyButton.setBounds (margin + downloadWidth + 10, rowTop, inner.getWidth() - downloadWidth - 10, rowHeight);
}

void WebViewUnavailable::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
    const auto inner = innerArea (getLocalBounds());

    const auto titleHeight = juce::jmin (26, inner.getHeight());
    g.setColour (juce::Colour (0xffe8e8ec));
    g.setFont (juce::FontOptions (17.0f, juce::Font::bold));
    g.drawText (title, margin, margin, inner.getWidth(), titleHeight, juce::Justification::centredTop, true);

    // Each height is clamped to what the inner area has left, so on a short panel the title keeps
    // its room and the explanation shrinks first; rest never goes below zero.
    const auto gap = juce::jmin (8, inner.getHeight() - titleHeight);
    const auto rest = inner.getHeight() - titleHeight - gap;
    g.setColour (juce::Colour (0xff9aa0aa));
    g.setFont (juce::FontOptions (12.0f));
    g.drawFittedText (explanation, margin, margin + titleHeight + gap, inner.getWidth(), juce::jmin (52, rest),
                      juce::Justification::centredTop, 4);

    // The details box is placed from the panel's bottom, above the button row: it ends 64 pixels
    // up and is at most 56 high, so at height 194 it spans 74 to 130, with the text pushed to its
    // bottom.
    const auto detailsBottom = juce::jmax (0, getHeight() - 64);
    const auto detailsHeight = juce::jmin (56, detailsBottom);
    g.setColour (juce::Colour (0xff5c6068));
    g.setFont (juce::FontOptions (9.5f));
    g.drawFittedText (details, margin, detailsBottom - detailsHeight, inner.getWidth(), detailsHeight,
                      juce::Justification::centredBottom, 5);
}

// Each part is one field joined with a spaced bar; the two flags only choose between
// present/absent and open/none.
juce::String buildSupportDetails (bool webKitFound, bool displayOpen)
{
    juce::StringArray parts;
    parts.add (juce::String ("Duo Flect ") + updatecheck::currentVersion);
    parts.add (juce::SystemStats::getOperatingSystemName());
    parts.add (juce::String ("host: ") + juce::PluginHostType().getHostDescription());
    parts.add (juce::String ("runtime files: ") + (webKitFound ? "present" : "absent"));
    parts.add (juce::String ("display: ") + (displayOpen ? "open" : "none"));
    return parts.joinIntoString ("  |  ");
}
