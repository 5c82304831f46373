/*
 * Declares the desktop and accessibility doubles. SimDesktop answers the Desktop interface from
 * its window map and records calls. SimElement builds accessibility trees by chaining calls that
 * each return the same element. SimUiAutomation hands out automation objects that search these
 * trees and read windows from the desktop it is given; a test can turn either kind, and the
 * control view walker, on or off.
 */
#pragma once

#include "platform/Desktop.h"
#include "platform/UiAutomation.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace platform::sim
{
struct SimWindow
{
    uint32_t processId = 0;
    // Zero means unset; addWindow then derives a thread id from the window id.
    uint32_t threadId = 0;
    std::string programPath;
    bool visible = true;
    WindowId owner = 0;
    bool minimised = false;
    // When null, addWindow supplies a plain element named "window".
    ElementRef element; // its accessibility tree
};

// Windows with their programs, the foreground and its lock, input, key taps
// and a shell whose link handlers a test writes. Every call is logged.
class SimDesktop : public Desktop
{
public:
    // The process id this desktop reports as its own; addOwnWindow gives it to the window it
    // creates.
    static constexpr uint32_t ownProcessId = 4242;

    std::vector<WindowId> topLevelWindows() override;
    bool isWindow (WindowId) override;
    bool isVisible (WindowId) override;
    WindowId owner (WindowId) override;
    bool isMinimised (WindowId) override;
    void restore (WindowId) override;
    std::string windowProgramPath (WindowId) override;
    uint32_t windowProcessId (WindowId) override;
    uint32_t windowThreadId (WindowId) override;
    uint32_t currentProcessId() override { return ownProcessId; }
    uint32_t currentThreadId() override;
    WindowId foreground() override;
    bool setForeground (WindowId) override;
    bool lockForegroundChanges (bool lock) override;
    bool attachThreadInput (uint32_t fromThread, uint32_t toThread, bool attach) override;
    std::optional<uint32_t> lastInputTick() override;
    bool isKeyDown (int key) override;
    void sendKeyTap (uint16_t key) override;
    intptr_t shellOpen (const std::string& link, ShowCommand show) override;
    int32_t activatePackagedApp (const std::string& appUserModelId) override;

    // Takes the window by value and returns its new id; the window appears last in
    // topLevelWindows.
    WindowId addWindow (SimWindow window);
    // A window of this process (the host's window with our editor).
    WindowId addOwnWindow();
    void destroyWindow (WindowId);
    void bringToFront (WindowId);
    void setMinimised (WindowId, bool);
    ElementRef elementOf (WindowId);

    void pressKey (int key);
    void releaseKey (int key);
    void userInput();                  // any input: the input tick moves on
    void failLastInputTick (bool fail);
    void refuseAttachThreadInput (bool refuse);

    // Handles a shell open; the default opens anything (result 42).
    using ShellHandler = std::function<intptr_t (const std::string& link, ShowCommand show)>;
    void setShellHandler (ShellHandler handler);
    void setActivationResult (int32_t result);

    // "lock", "unlock", "foreground <id>", "attach", "detach", "restore <id>",
    // "open <link> <show>", "activate <id>", "key <code>" in call order.
    std::vector<std::string> calls();
    int countOf (const std::string& call);
    std::vector<std::string> callsStartingWith (const std::string& prefix);

private:
    void note (std::string call);

    // Recursive, so a method holding it can call another public method of this class that also
    // takes it.
    std::recursive_mutex lock;
    std::map<WindowId, SimWindow> windows;
    // Window ids in creation order; destroyWindow removes ids from it, and topLevelWindows returns
    // a copy.
    std::vector<WindowId> order;
    WindowId nextWindow = 0x100;
    // Zero means no foreground window; destroying the foreground window resets it to zero.
    WindowId front = 0;
    std::set<int> keysDown;
    // Starts above zero and only grows, moved by key presses, key releases and userInput.
    uint32_t inputTick = 1000;
    bool inputTickFails = false;
    bool attachRefused = false;
    ShellHandler shellHandler;
    // Returned unchanged by every activatePackagedApp call until a test sets another value.
    int32_t activationResult = 0;
    std::vector<std::string> log;
};

// Builds accessibility trees in a line: el ("Play", controlType::button).invokes (...).
class SimElement : public AutomationElement, public std::enable_shared_from_this<SimElement>
{
public:
    std::optional<std::string> name() override { return elementName; }
    std::optional<int> controlType() override { return type; }
    // Optional, so a test can set these to nullopt and have the read return no value.
    std::optional<bool> isOffscreen() override { return offscreen; }
    std::optional<bool> isEnabled() override { return enabled; }
    std::shared_ptr<InvokePattern> invokePattern() override;
    std::shared_ptr<RangeValuePattern> rangeValuePattern() override;

    std::shared_ptr<SimElement> add (std::shared_ptr<SimElement> child);
    std::shared_ptr<SimElement> withId (std::string id);
    std::shared_ptr<SimElement> hidden();
    std::shared_ptr<SimElement> disabled();
    // Without an argument, the handler reports success.
    std::shared_ptr<SimElement> invokable (std::function<bool()> onInvoke = [] { return true; });
    std::shared_ptr<SimElement> slider (double minimum, double maximum, bool readOnly = false);

    std::optional<std::string> elementName;
    std::optional<int> type;
    std::optional<bool> offscreen = false;
    std::optional<bool> enabled = true;
    std::string automationId;
    std::vector<std::shared_ptr<SimElement>> children;
    std::weak_ptr<SimElement> parent;
    // When empty, the element has no invoke pattern.
    std::function<bool()> onInvoke;
    // Counted by the invoke pattern on each invoke.
    std::atomic<int> invocations { 0 };

    struct Slider
    {
        double minimum = 0.0;
        double maximum = 0.0;
        bool readOnly = false;
        // Every value passed to setValue, in order, including out-of-range ones.
        std::vector<double> valuesSet;
    };
    // Its presence alone gives the element a range value pattern.
    std::optional<Slider> range;
};

// Creates the element through a shared pointer, which the chaining methods depend on.
std::shared_ptr<SimElement> el (std::optional<std::string> name = std::nullopt, std::optional<int> type = std::nullopt);

class SimUiAutomation : public UiAutomation
{
public:
    explicit SimUiAutomation (SimDesktop& desktop) : desktop (desktop) {}
    std::shared_ptr<Automation> create (AutomationKind kind) override;

    void setAvailable (AutomationKind kind, bool available);
    void setWalkerAvailable (bool available) { walkerAvailable = available; }
    // Time-outs set on the objects made, in order.
    std::vector<std::pair<int, int>> timeoutsSet();
    int created()
    {
        const std::scoped_lock hold (lock);
        return madeCount;
    }

private:
    // Automation objects reach the lock, the desktop, the walker flag and the time-out list
    // through this friendship.
    friend class SimAutomation;
    SimDesktop& desktop;
    std::mutex lock;
    bool currentAvailable = true;
    bool classicAvailable = true;
    // Atomic because setWalkerAvailable writes it without taking the lock.
    std::atomic<bool> walkerAvailable { true };
    std::vector<std::pair<int, int>> timeouts;
    // Counts only the automation objects that were actually created.
    int madeCount = 0;
};
} // namespace platform::sim
