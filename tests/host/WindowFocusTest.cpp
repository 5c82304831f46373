#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

// After gtest, whose names the X headers' macros (None, ...) would take: the
// window system's own X declarations, as the editor's peer sees them.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include <X11/Xproto.h>

#include "host/EditorWindow.h"
#include "host/MessagePump.h"

#include "tests/support/EnvironmentGuard.h"
#include "tests/support/Eventually.h"
#include "tests/support/PrivateXServer.h"

// An editor inside a host's window, where the host owns that window on its own
// X connection and keeps its own X error handler: a focus change that X
// refuses because the window has gone reaches the host's handler, and Xlib's or
// GDK's default one ends the host. The editor's focus changes all go through
// the same X call, whose guard these cases meet on the peer's own path.
namespace
{
struct XErrorSeen
{
    int errorCode;
    int requestCode;
};

std::vector<XErrorSeen> errorsSeenByHost;

int hostErrorHandler (::Display*, XErrorEvent* event)
{
    errorsSeenByHost.push_back ({ event->error_code, event->request_code });
    return 0;
}

std::vector<XErrorSeen> focusErrors()
{
    std::vector<XErrorSeen> errors;
    for (const auto& error : errorsSeenByHost)
        if (error.requestCode == X_SetInputFocus)
            errors.push_back (error);
    return errors;
}

std::string describe (const std::vector<XErrorSeen>& errors)
{
    std::string text;
    for (const auto& error : errors)
        text += "error " + std::to_string (error.errorCode) + " on request " + std::to_string (error.requestCode) + "; ";
    return text;
}

// The host's side: its own connection and the window it hands the editor.
class HostWindow
{
public:
    explicit HostWindow (const std::string& display) : connection (XOpenDisplay (display.c_str()))
    {
        window = XCreateSimpleWindow (connection, DefaultRootWindow (connection), 0, 0, 400, 300, 0, 0, 0);
        XMapWindow (connection, window);
        XSync (connection, False);
    }

    ~HostWindow()
    {
        destroy();
        XCloseDisplay (connection);
    }

    void unmap()
    {
        XUnmapWindow (connection, window);
        XSync (connection, False);
    }

    void destroy()
    {
        if (window != 0)
            XDestroyWindow (connection, std::exchange (window, 0));
        XSync (connection, False);
    }

    bool isViewable (::Window w)
    {
        XWindowAttributes attributes {};
        return XGetWindowAttributes (connection, w, &attributes) != 0 && attributes.map_state == IsViewable;
    }

    ::Window focus()
    {
        ::Window focused = 0;
        int revert = 0;
        XGetInputFocus (connection, &focused, &revert);
        return focused;
    }

    ::Display* const connection;
    ::Window window = 0;
};

// Lets the host act right after the editor has looked at the focus, before it
// changes it: the moment a host closing the editor can meet.
class AfterTheFocusLook
{
public:
    explicit AfterTheFocusLook (std::function<void()> hostAction)
    {
        action = std::move (hostAction);
        real = std::exchange (juce::X11Symbols::getInstance()->xGetInputFocus, &lookThenAct);
    }

    ~AfterTheFocusLook()
    {
        juce::X11Symbols::getInstance()->xGetInputFocus = real;
        action = {};
    }

private:
    static void lookThenAct (::Display* display, ::Window* focused, int* revert)
    {
        real (display, focused, revert);
        if (auto once = std::exchange (action, {}))
            once();
    }

    static inline juce::X11Symbols::XGetInputFocus real = nullptr;
    static inline std::function<void()> action;
};

const PrivateXServer& sharedXServer()
{
    static const PrivateXServer server;
    return server;
}

class WindowFocus : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (sharedXServer().running());
        environment.set ("DISPLAY", sharedXServer().display);
        juce.emplace();
        ASSERT_NE (display(), nullptr);
        pluginhost::makeWindowManagerAtoms();
        errorsSeenByHost.clear();
        previousHandler = XSetErrorHandler (hostErrorHandler);
    }

    void TearDown() override { XSetErrorHandler (previousHandler); }

    static ::Display* display() { return juce::XWindowSystem::getInstance()->getDisplay(); }

    testsupport::EnvironmentGuard environment;
    std::optional<juce::ScopedJuceInitialiser_GUI> juce;
    XErrorHandler previousHandler = nullptr;
};

class Editor final : public juce::Component
{
public:
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }
};
} // namespace

enum class HostAction
{
    nothing,
    unmapsItsWindow,
    destroysItsWindow
};

TEST_F (WindowFocus, AnEditorTakesTheFocusUnlessItsHostsWindowGoesMeanwhile)
{
    const struct
    {
        const char* name;
        HostAction action;
    } cases[] { { "the window stays", HostAction::nothing },
                { "the host unmaps its window", HostAction::unmapsItsWindow },
                { "the host destroys its window", HostAction::destroysItsWindow } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HostWindow host (sharedXServer().display);
        Editor editor;
        editor.setBounds (0, 0, 200, 100);
        editor.addToDesktop (0, reinterpret_cast<void*> (host.window));
        editor.setVisible (true);
        ASSERT_NE (editor.getPeer(), nullptr);
        const auto editorWindow = (::Window) reinterpret_cast<uintptr_t> (editor.getPeer()->getNativeHandle());
        ASSERT_TRUE (testsupport::eventually ([&] {
            pluginhost::pumpMessages (5);
            return host.isViewable (editorWindow);
        }));

        {
            const AfterTheFocusLook hostActs ([&] {
                if (c.action == HostAction::unmapsItsWindow)
                    host.unmap();
                if (c.action == HostAction::destroysItsWindow)
                    host.destroy();
            });
            editor.getPeer()->grabFocus();
            XSync (display(), False);
        }

        EXPECT_EQ (describe (focusErrors()), "");
        EXPECT_EQ (host.focus() == editorWindow, c.action == HostAction::nothing);
        editor.removeFromDesktop();
        XSync (display(), False);
        errorsSeenByHost.clear();
    }

    // Errors that are not the focus change's still reach the host's handler.
    const auto gone = XCreateSimpleWindow (display(), DefaultRootWindow (display()), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow (display(), gone);
    XMapWindow (display(), gone);
    XSync (display(), False);
    ASSERT_EQ (errorsSeenByHost.size(), 1u);
    EXPECT_EQ (errorsSeenByHost.front().errorCode, BadWindow);
    EXPECT_EQ (errorsSeenByHost.front().requestCode, X_MapWindow);
}
