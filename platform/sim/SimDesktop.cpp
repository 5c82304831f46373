/*
 * Simulates the desktop and accessibility tree for tests. Windows live in a map guarded by one
 * recursive lock, with a separate list that keeps creation order for enumeration. Calls that
 * change state or ask the desktop to act append a text entry to a log, which tests read back with
 * calls, countOf and callsStartingWith. Accessibility elements form a tree of shared pointers.
 * Each automation object that SimUiAutomation hands out reads windows from the desktop, records
 * the time-outs it was given on its owner, and searches the element tree.
 */
#include "platform/sim/SimDesktop.h"

#include <algorithm>
#include <functional>
#include <thread>

namespace platform::sim
{
namespace
{
// Wraps an element's invoke handler; it holds a shared pointer, so the element stays alive as long
// as the pattern does.
class SimInvokePattern : public InvokePattern
{
public:
    explicit SimInvokePattern (std::shared_ptr<SimElement> e) : element (std::move (e)) {}
    bool invoke() override
    {
        // The invocation is counted before the handler runs, so it is counted even when the
        // handler returns false.
        ++element->invocations;
        return element->onInvoke();
    }

private:
    std::shared_ptr<SimElement> element;
};

class SimRangeValuePattern : public RangeValuePattern
{
public:
    explicit SimRangeValuePattern (std::shared_ptr<SimElement> e) : element (std::move (e)) {}
    // These reads assume the element still has a range; rangeValuePattern only creates this
    // pattern when one is present.
    std::optional<bool> isReadOnly() override { return element->range->readOnly; }
    std::optional<double> minimum() override { return element->range->minimum; }
    std::optional<double> maximum() override { return element->range->maximum; }
    // Records every value as given, with no clamping to the minimum and maximum and no read-only
    // check, and always reports success.
    bool setValue (double value) override
    {
        element->range->valuesSet.push_back (value);
        return true;
    }

private:
    std::shared_ptr<SimElement> element;
};

// Walks the tree depth-first in pre-order. The starting element is tested only when includeSelf is
// set, but every descendant is tested at every depth. A condition with no automation id matches
// every element.
void collect (const std::shared_ptr<SimElement>& from, bool includeSelf, const ElementCondition& condition,
              std::vector<ElementRef>& found)
{
    if (includeSelf && (! condition.automationId || *condition.automationId == from->automationId))
        found.push_back (from);
    for (const auto& child : from->children)
        collect (child, true, condition, found);
}
} // namespace

class SimAutomation : public Automation
{
public:
    SimAutomation (SimUiAutomation& owner) : owner (owner) {}

    void setTimeouts (int connectionMs, int transactionMs) override
    {
        // Takes the owner's lock because several automation objects append to the same list.
        const std::scoped_lock hold (owner.lock);
        owner.timeouts.emplace_back (connectionMs, transactionMs);
    }

    ElementRef elementFromWindow (WindowId window) override { return owner.desktop.elementOf (window); }

    std::optional<std::vector<ElementRef>> findAll (const ElementRef& from, TreeScope scope, const ElementCondition& condition) override
    {
        // Only simulated elements can be searched; any other element reference makes the search
        // fail with nullopt rather than return an empty list.
        const auto element = std::dynamic_pointer_cast<SimElement> (from);
        if (element == nullptr)
            return std::nullopt;
        std::vector<ElementRef> found;
        // Only the subtree scope includes the starting element; every other scope returns the
        // descendants at all depths.
        collect (element, scope == TreeScope::subtree, condition, found);
        return found;
    }

    bool hasControlViewWalker() override { return owner.walkerAvailable; }

    ElementRef controlViewParent (const ElementRef& of) override
    {
        const auto element = std::dynamic_pointer_cast<SimElement> (of);
        // The parent is a weak reference, so a root element, or one whose parent has been
        // released, yields null.
        return element == nullptr ? nullptr : element->parent.lock();
    }

    // Identity is pointer equality, so two handles to the same simulated element compare equal.
    bool sameElement (const ElementRef& a, const ElementRef& b) override { return a == b; }

private:
    SimUiAutomation& owner;
};

std::vector<WindowId> SimDesktop::topLevelWindows()
{
    const std::scoped_lock hold (lock);
    return order;
}

bool SimDesktop::isWindow (WindowId window)
{
    const std::scoped_lock hold (lock);
    return windows.contains (window);
}

bool SimDesktop::isVisible (WindowId window)
{
    const std::scoped_lock hold (lock);
    // The contains check comes first because operator[] would otherwise insert a default window
    // for an unknown id.
    return windows.contains (window) && windows[window].visible;
}

WindowId SimDesktop::owner (WindowId window)
{
    const std::scoped_lock hold (lock);
    return windows.contains (window) ? windows[window].owner : 0;
}

bool SimDesktop::isMinimised (WindowId window)
{
    const std::scoped_lock hold (lock);
    return windows.contains (window) && windows[window].minimised;
}

void SimDesktop::restore (WindowId window)
{
    const std::scoped_lock hold (lock);
    // The call is logged even for an unknown window, so tests see every attempt.
    note ("restore " + std::to_string (window));
    if (windows.contains (window))
        windows[window].minimised = false;
}

std::string SimDesktop::windowProgramPath (WindowId window)
{
    const std::scoped_lock hold (lock);
    return windows.contains (window) ? windows[window].programPath : std::string();
}

uint32_t SimDesktop::windowProcessId (WindowId window)
{
    const std::scoped_lock hold (lock);
    return windows.contains (window) ? windows[window].processId : 0;
}

uint32_t SimDesktop::windowThreadId (WindowId window)
{
    const std::scoped_lock hold (lock);
    return windows.contains (window) ? windows[window].threadId : 0;
}

uint32_t SimDesktop::currentThreadId()
{
    // Or-ing in 1 makes the id odd and therefore never 0, the value windowThreadId returns for an
    // unknown window.
    return static_cast<uint32_t> (std::hash<std::thread::id>() (std::this_thread::get_id()) | 1u);
}

WindowId SimDesktop::foreground()
{
    const std::scoped_lock hold (lock);
    return front;
}

bool SimDesktop::setForeground (WindowId window)
{
    const std::scoped_lock hold (lock);
    // Logged before the existence check; for an unknown window it returns false and leaves the
    // foreground unchanged.
    note ("foreground " + std::to_string (window));
    if (! windows.contains (window))
        return false;
    front = window;
    return true;
}

bool SimDesktop::lockForegroundChanges (bool lockIt)
{
    const std::scoped_lock hold (lock);
    note (lockIt ? "lock" : "unlock");
    return true;
}

bool SimDesktop::attachThreadInput (uint32_t, uint32_t, bool attach)
{
    const std::scoped_lock hold (lock);
    // A refused attach returns false without a log entry, so the log only shows attaches and
    // detaches that succeeded.
    if (attachRefused)
        return false;
    note (attach ? "attach" : "detach");
    return true;
}

std::optional<uint32_t> SimDesktop::lastInputTick()
{
    const std::scoped_lock hold (lock);
    if (inputTickFails)
        return std::nullopt;
    return inputTick;
}

bool SimDesktop::isKeyDown (int key)
{
    const std::scoped_lock hold (lock);
    return keysDown.contains (key);
}

void SimDesktop::sendKeyTap (uint16_t key)
{
    const std::scoped_lock hold (lock);
    note ("key " + std::to_string (key));
}

intptr_t SimDesktop::shellOpen (const std::string& link, ShowCommand show)
{
    // The handler is copied under the lock and run after it is released, so a slow handler does
    // not hold up other threads using the desktop. Without a handler every link opens with result
    // 42.
    ShellHandler handler;
    {
        const std::scoped_lock hold (lock);
        note ("open " + link + " " + std::to_string (static_cast<int> (show)));
        handler = shellHandler;
    }
    return handler ? handler (link, show) : 42;
}

int32_t SimDesktop::activatePackagedApp (const std::string& appUserModelId)
{
    const std::scoped_lock hold (lock);
    note ("activate " + appUserModelId);
    return activationResult;
}

WindowId SimDesktop::addWindow (SimWindow window)
{
    const std::scoped_lock hold (lock);
    // Ids count up from the first id and are never reused. When no thread id is given, one is
    // derived from the id: the first window, 0x100 = 256, gets thread 1792.
    const auto id = nextWindow++;
    if (window.threadId == 0)
        window.threadId = static_cast<uint32_t> (id * 7);
    // Every window gets an element, so elementOf returns null only for unknown windows.
    if (window.element == nullptr)
        window.element = el ("window");
    windows[id] = std::move (window);
    order.push_back (id);
    return id;
}

WindowId SimDesktop::addOwnWindow()
{
    SimWindow window;
    window.processId = ownProcessId;
    window.programPath = "C:\\Program Files\\Host\\host.exe";
    // addWindow and bringToFront each take the lock again; the mutex is recursive, so calling them
    // while holding it would also be allowed.
    const auto id = addWindow (std::move (window));
    bringToFront (id);
    return id;
}

void SimDesktop::destroyWindow (WindowId window)
{
    const std::scoped_lock hold (lock);
    // Removes the window from both the map and the ordered list. The foreground is cleared only if
    // this window held it.
    windows.erase (window);
    std::erase (order, window);
    if (front == window)
        front = 0;
}

void SimDesktop::bringToFront (WindowId window)
{
    const std::scoped_lock hold (lock);
    // Unlike setForeground, this neither checks that the window exists nor writes to the log, so
    // test setup stays out of the call record.
    front = window;
}

void SimDesktop::setMinimised (WindowId window, bool minimised)
{
    const std::scoped_lock hold (lock);
    if (windows.contains (window))
        windows[window].minimised = minimised;
}

ElementRef SimDesktop::elementOf (WindowId window)
{
    const std::scoped_lock hold (lock);
    return windows.contains (window) ? windows[window].element : nullptr;
}

void SimDesktop::pressKey (int key)
{
    const std::scoped_lock hold (lock);
    keysDown.insert (key);
    // Each press, release or userInput moves the tick forward by one, which lets code that
    // compares idle ticks see fresh input.
    ++inputTick;
}

void SimDesktop::releaseKey (int key)
{
    const std::scoped_lock hold (lock);
    keysDown.erase (key);
    ++inputTick;
}

void SimDesktop::userInput()
{
    const std::scoped_lock hold (lock);
    ++inputTick;
}

void SimDesktop::failLastInputTick (bool fail)
{
    const std::scoped_lock hold (lock);
    inputTickFails = fail;
}

void SimDesktop::refuseAttachThreadInput (bool refuse)
{
    const std::scoped_lock hold (lock);
    attachRefused = refuse;
}

void SimDesktop::setShellHandler (ShellHandler handler)
{
    const std::scoped_lock hold (lock);
    shellHandler = std::move (handler);
}

void SimDesktop::setActivationResult (int32_t result)
{
    const std::scoped_lock hold (lock);
    activationResult = result;
}

std::vector<std::string> SimDesktop::calls()
{
    const std::scoped_lock hold (lock);
    return log;
}

int SimDesktop::countOf (const std::string& call)
{
    const std::scoped_lock hold (lock);
    // Counts exact matches only: "foreground 256" does not match a plain "foreground" entry.
    return static_cast<int> (std::count (log.begin(), log.end(), call));
}

std::vector<std::string> SimDesktop::callsStartingWith (const std::string& prefix)
{
    const std::scoped_lock hold (lock);
    std::vector<std::string> found;
    for (const auto& call : log)
        if (call.starts_with (prefix))
            found.push_back (call);
    return found;
}

// Callers must already hold the lock; this appends without taking it.
void SimDesktop::note (std::string call)
{
    log.push_back (std::move (call));
}

std::shared_ptr<InvokePattern> SimElement::invokePattern()
{
    // The pattern exists only while a handler is set, so an element that was never made invokable
    // reports no invoke pattern.
    return onInvoke ? std::make_shared<SimInvokePattern> (shared_from_this()) : nullptr;
}

std::shared_ptr<RangeValuePattern> SimElement::rangeValuePattern()
{
    return range ? std::make_shared<SimRangeValuePattern> (shared_from_this()) : nullptr;
}

std::shared_ptr<SimElement> SimElement::add (std::shared_ptr<SimElement> child)
{
    // Returns the parent rather than the child, so chained add calls attach siblings under the
    // same element.
    child->parent = weak_from_this();
    children.push_back (std::move (child));
    // shared_from_this requires the element to be owned by a shared pointer, which el provides.
    return shared_from_this();
}

std::shared_ptr<SimElement> SimElement::withId (std::string id)
{
    automationId = std::move (id);
    return shared_from_this();
}

std::shared_ptr<SimElement> SimElement::hidden()
{
    offscreen = true;
    return shared_from_this();
}

std::shared_ptr<SimElement> SimElement::disabled()
{
    enabled = false;
    return shared_from_this();
}

std::shared_ptr<SimElement> SimElement::invokable (std::function<bool()> handler)
{
    onInvoke = std::move (handler);
    return shared_from_this();
}

std::shared_ptr<SimElement> SimElement::slider (double minimum, double maximum, bool readOnly)
{
    // Replaces any earlier range and starts with no values recorded.
    range = Slider { minimum, maximum, readOnly, {} };
    return shared_from_this();
}

std::shared_ptr<SimElement> el (std::optional<std::string> name, std::optional<int> type)
{
    auto element = std::make_shared<SimElement>();
    element->elementName = std::move (name);
    element->type = type;
    return element;
}

std::shared_ptr<Automation> SimUiAutomation::create (AutomationKind kind)
{
    const std::scoped_lock hold (lock);
    // Kinds other than current use the classic flag. A refused create returns null and does not
    // add to the count.
    if (! (kind == AutomationKind::current ? currentAvailable : classicAvailable))
        return nullptr;
    ++madeCount;
    // The object keeps a reference to this owner, so the owner must outlive every automation it
    // creates.
    return std::make_shared<SimAutomation> (*this);
}

void SimUiAutomation::setAvailable (AutomationKind kind, bool available)
{
    const std::scoped_lock hold (lock);
    (kind == AutomationKind::current ? currentAvailable : classicAvailable) = available;
}

std::vector<std::pair<int, int>> SimUiAutomation::timeoutsSet()
{
    const std::scoped_lock hold (lock);
    return timeouts;
}
} // namespace platform::sim
