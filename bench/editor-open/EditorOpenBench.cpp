// How long the editor takes to open: from the command that starts the
// project's host with the plug-in's editor to the first frame on screen that
// shows the page (more than a flat background), on a private X server with a
// private session bus, the machine warm (every program has run before the
// first measured opening). Beside it, in the same run and alternating with
// it, the same web view in a window of the same size showing a page of text
// at once (the comparison page's "text"): what any page in this web view costs.
// Openings:
//   baseline  the comparison page
//   later     the editor, its tour already seen
//   first     the editor in a fresh settings folder: its first start, with the tour
//   later-compared, first-compared  the same with the bundle given by --compare-plugin
//             (an earlier build, say), so that two builds alternate in one run; with
//             --compare-host, that build's host runs it too (the host's own JUCE
//             starts before the plug-in's)
// Each line gives the median over the runs, with each step of the opening as
// seen from outside: the window mapped, the web view's child started, WebKit's
// network and web processes started, the page drawn; the CPU time the whole
// process tree had used when the page was drawn; and the ratios of the drawn
// time and of that CPU time to the baseline's. The machine may be busy: the
// CPU time says more than the wall time there.
// The programs get what a desktop session gives them: a private X server and
// session bus, and a runtime folder of their own, so that the accessibility
// bus and the settings store that GTK starts are theirs and not another
// session's on the same machine.
// Usage: editor_open_bench [--host <program>] [--plugin <bundle.vst3>] [--comparison-page <program>]
//                          [--compare-plugin <bundle.vst3>] [--compare-host <program>]
//                          [--runs n] [--openings a,b,...]
#include "bench/editor/BenchText.h"
#include "bench/editor/ProcessTree.h"
#include "bench/editor/StopSignals.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/PrivateXServer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

namespace
{
using testsupport::ChildProcess;
using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;
namespace fs = std::filesystem;

constexpr int editorWidth = 650;
constexpr int editorHeight = 234;
constexpr auto openingLimit = std::chrono::seconds (90);
constexpr auto pollInterval = std::chrono::milliseconds (10);

struct Settings
{
    std::string host;
    std::string plugin;
    std::string comparedPlugin;
    std::string comparedHost;
    std::string comparisonPage;
    int runs = 7;
    std::vector<std::string> openings { "baseline", "later", "first" };
    fs::path work;
};

// Milliseconds from the command to each step; a step not seen stays empty.
struct Opening
{
    std::optional<double> mapped;
    std::optional<double> child;
    std::optional<double> networkProcess;
    std::optional<double> webProcess;
    std::optional<double> drawn;
    // CPU time used when the page was drawn: the whole tree, then its parts.
    std::optional<double> cpuWhenDrawn;
    std::optional<double> hostCpu;
    std::optional<double> childCpu;
    std::optional<double> networkCpu;
    std::optional<double> webCpu;
};

// The screen as the bench's own client of the private X server sees it.
class ScreenWatch
{
public:
    explicit ScreenWatch (const std::string& displayName) : display (XOpenDisplay (displayName.c_str()))
    {
        if (display != nullptr)
            XSelectInput (display, DefaultRootWindow (display), SubstructureNotifyMask);
    }

    ~ScreenWatch()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool open() const { return display != nullptr; }

    // Whether a window was mapped since the last call.
    bool windowMapped()
    {
        bool mapped = false;
        while (XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);
            mapped = mapped || event.type == MapNotify;
        }
        return mapped;
    }

    // More than a few colours in the editor's area: a page, not a background.
    bool showsPage()
    {
        auto* image = XGetImage (display, DefaultRootWindow (display), 0, 0, editorWidth, editorHeight, AllPlanes, ZPixmap);
        if (image == nullptr)
            return false;
        std::set<unsigned long> colours;
        constexpr size_t enough = 16;
        for (int y = 0; y < editorHeight && colours.size() < enough; y += 2)
            for (int x = 0; x < editorWidth && colours.size() < enough; x += 2)
                colours.insert (XGetPixel (image, x, y));
        XDestroyImage (image);
        return colours.size() >= enough;
    }

    // Paints the area black, so that no earlier opening's picture is taken for this one's.
    void clear()
    {
        XClearArea (display, DefaultRootWindow (display), 0, 0, editorWidth, editorHeight, False);
        XSync (display, False);
        windowMapped();
    }

private:
    Display* display;
};

const std::string comparedSuffix = "-compared";

bool isCompared (const std::string& opening)
{
    return opening.ends_with (comparedSuffix);
}

bool isFirst (const std::string& opening)
{
    return opening == "first" || opening == "first" + comparedSuffix;
}

bool isKnownOpening (const Settings& settings, const std::string& opening)
{
    if (isCompared (opening))
        return ! settings.comparedPlugin.empty() && (opening == "later" + comparedSuffix || isFirst (opening));
    return opening == "baseline" || opening == "later" || opening == "first";
}

std::vector<std::string> commandFor (const Settings& settings, const std::string& opening)
{
    if (opening == "baseline")
        return { settings.comparisonPage, std::to_string (editorWidth), std::to_string (editorHeight), "text" };
    const auto& plugin = isCompared (opening) ? settings.comparedPlugin : settings.plugin;
    const auto& host = isCompared (opening) && ! settings.comparedHost.empty() ? settings.comparedHost : settings.host;
    return { host, "editor", "--plugin", plugin, "--seconds", "100000" };
}

// The settings folder of an opening: one kept with the tour seen, or a fresh one each time.
bool useSettingsFolder (const Settings& settings, const std::string& opening, int run)
{
    const auto root = settings.work / (isFirst (opening) ? opening + "-" + std::to_string (run) : std::string ("kept"));
    const auto folder = root / "config" / "Duoflect";
    fs::create_directories (folder);
    fs::permissions (folder, fs::perms::owner_all, fs::perm_options::replace);
    if (! isFirst (opening))
        std::ofstream (folder / "tutorial.json") << R"({"firstRunSeen":true,"paidTourSeen":true})";
    std::ofstream (folder / "gui-width.txt") << editorWidth;
    return ::setenv ("XDG_CONFIG_HOME", (root / "config").c_str(), 1) == 0
           && ::setenv ("XDG_DATA_HOME", (root / "data").c_str(), 1) == 0
           && ::setenv ("XDG_CACHE_HOME", (root / "cache").c_str(), 1) == 0;
}

std::string figure (std::optional<double> value)
{
    if (! value)
        return "-";
    char text[32];
    std::snprintf (text, sizeof text, "%.0f", *value);
    return text;
}

// The web view's child, inside a plug-in (a temporary copy of JUCE's helper
// program) or in a program of its own (the program started again), once it
// runs: JUCE gives it this argument. Told by its name, a program the host
// forks for something else (gsettings, say) would count until its exec.
bool isWebViewChild (pid_t pid)
{
    return benchsupport::readWhole ("/proc/" + std::to_string (pid) + "/cmdline").find ("--juce-gtkwebkitfork-child") != std::string::npos;
}

bool hasWebViewChild (pid_t root)
{
    const auto tree = benchsupport::processTree (root);
    return std::any_of (tree.begin() + 1, tree.end(), isWebViewChild);
}

// Where a process's CPU time is counted besides the total; nowhere else for
// the rest (short-lived programs the host ran, say).
std::optional<double>* cpuPartOf (Opening& seen, pid_t pid, pid_t root)
{
    if (pid == root)
        return &seen.hostCpu;
    if (benchsupport::isWebProcess (pid))
        return &seen.webCpu;
    if (benchsupport::nameStartsWith (pid, "WebKitNetworkPr"))
        return &seen.networkCpu;
    return isWebViewChild (pid) ? &seen.childCpu : nullptr;
}

// The CPU time, in milliseconds, that the tree and each of its parts had used so far.
void noteCpuWhenDrawn (Opening& seen, pid_t root)
{
    seen.cpuWhenDrawn = seen.hostCpu = seen.childCpu = seen.networkCpu = seen.webCpu = 0.0;
    for (const auto pid : benchsupport::processTree (root))
    {
        const auto used = 1000.0 * benchsupport::cpuSeconds (pid).value_or (0.0);
        *seen.cpuWhenDrawn += used;
        if (auto* part = cpuPartOf (seen, pid, root))
            **part += used;
    }
}

// Marks a step the first time it is seen; once seen, it is not looked for again.
template <typename Check>
void markOnce (std::optional<double>& step, double when, Check isSeen)
{
    if (! step && isSeen())
        step = when;
}

std::optional<Opening> measureOpening (const Settings& settings, ScreenWatch& screen, const std::string& opening, int run)
{
    if (! useSettingsFolder (settings, opening, run))
        return std::nullopt;
    screen.clear();
    const auto start = Clock::now();
    ChildProcess program (commandFor (settings, opening), (settings.work / "programs.log").string());
    if (! program.started())
        return std::nullopt;
    const auto since = [start] { return Millis (Clock::now() - start).count(); };
    Opening seen;
    while (! seen.drawn && Clock::now() - start < openingLimit && ! benchsupport::stopRequested() && ! program.waitForExit (pollInterval))
    {
        const auto root = program.processId();
        const auto now = since();
        markOnce (seen.mapped, now, [&] { return screen.windowMapped(); });
        markOnce (seen.child, now, [&] { return hasWebViewChild (root); });
        markOnce (seen.networkProcess, now, [&] { return benchsupport::hasProcessNamed (root, "WebKitNetworkPr"); });
        markOnce (seen.webProcess, now, [&] { return benchsupport::hasWebProcess (root); });
        if (screen.showsPage())
        {
            noteCpuWhenDrawn (seen, root);
            seen.drawn = since();
        }
    }
    const auto ended = program.waitForExit (std::chrono::milliseconds (0)).has_value();
    benchsupport::endTree (program);
    if (! seen.drawn)
        std::cout << "opening=" << opening << " run=" << run << (ended ? " ended before it drew" : " drew nothing")
                  << " after " << figure (since()) << " ms" << std::endl;
    return seen.drawn ? std::optional (seen) : std::nullopt;
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const auto middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

std::optional<double> medianOf (const std::vector<Opening>& openings, std::optional<double> Opening::*step)
{
    std::vector<double> values;
    for (const auto& opening : openings)
        if (opening.*step)
            values.push_back (*(opening.*step));
    return values.empty() ? std::nullopt : std::optional (median (values));
}

std::string ratio (std::optional<double> value, std::optional<double> baseline)
{
    return value ? benchsupport::ratioText (*value, baseline) : "-";
}

std::string allDrawn (const std::vector<Opening>& openings)
{
    std::string text;
    for (const auto& opening : openings)
        text += (text.empty() ? "" : ",") + figure (opening.drawn);
    return text;
}

std::optional<Settings> parseArguments (int argc, char** argv)
{
    Settings settings;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--plugin")
            settings.plugin = value;
        else if (name == "--host")
            settings.host = value;
        else if (name == "--comparison-page")
            settings.comparisonPage = value;
        else if (name == "--compare-plugin")
            settings.comparedPlugin = value;
        else if (name == "--compare-host")
            settings.comparedHost = value;
        else if (name == "--runs")
            settings.runs = std::max (1, std::atoi (value.c_str()));
        else if (name == "--openings")
            settings.openings = benchsupport::commaSeparated (value);
        else
            return std::nullopt;
    }
    if (argc % 2 == 0)
        return std::nullopt;
    for (const auto& opening : settings.openings)
        if (! isKnownOpening (settings, opening))
            return std::nullopt;
    if (settings.plugin.empty())
        settings.plugin = testsupport::builtPath ("PLUGIN_BUNDLE");
    if (settings.host.empty())
        settings.host = testsupport::builtPath ("HOST_EXECUTABLE");
    if (settings.comparisonPage.empty())
        settings.comparisonPage = testsupport::builtPath ("COMPARISON_PAGE_EXECUTABLE");
    return settings;
}
} // namespace

int main (int argc, char** argv)
{
    auto settings = parseArguments (argc, argv);
    if (! settings)
    {
        std::cerr << "usage: editor_open_bench [--host <program>] [--plugin <bundle.vst3>] [--comparison-page <program>] "
                     "[--compare-plugin <bundle.vst3>] [--compare-host <program>] [--runs n] "
                     "[--openings baseline,later,first,later-compared,first-compared]\n";
        return 2;
    }
    benchsupport::stopOnSignals();
    char pattern[] = "/tmp/editor-open-bench-XXXXXX";
    if (::mkdtemp (pattern) == nullptr)
        return 1;
    settings->work = pattern;
    const auto runtime = settings->work / "runtime";
    std::error_code error;
    fs::create_directory (runtime, error);
    fs::permissions (runtime, fs::perms::owner_all, fs::perm_options::replace, error);
    if (error || ::setenv ("XDG_RUNTIME_DIR", runtime.c_str(), 1) != 0)
        return 1;
    PrivateXServer display;
    PrivateSessionBus bus;
    if (! display.running() || ! bus.isRunning() || ::setenv ("DISPLAY", display.display.c_str(), 1) != 0)
    {
        std::cerr << "editor_open_bench: no private X server or session bus\n";
        return 1;
    }
    ScreenWatch screen (display.display);
    if (! screen.open())
        return 1;
    // One unmeasured opening of each warms the disk cache and the session bus's services.
    std::map<std::string, std::vector<Opening>> measured;
    int failures = 0;
    for (int run = -1; run < settings->runs; ++run)
        for (const auto& opening : settings->openings)
        {
            const auto seen = measureOpening (*settings, screen, opening, run);
            if (benchsupport::stopRequested())
            {
                std::cout << "stopped by a signal" << std::endl;
                return 1;
            }
            if (! seen)
                ++failures;
            else if (run >= 0)
                measured[opening].push_back (*seen);
        }
    std::cout << settings->runs << " openings each, alternating; " << std::thread::hardware_concurrency() << " cores" << std::endl;
    const auto baseline = medianOf (measured["baseline"], &Opening::drawn);
    const auto baselineCpu = medianOf (measured["baseline"], &Opening::cpuWhenDrawn);
    for (const auto& opening : settings->openings)
    {
        const auto& runs = measured[opening];
        const auto cpu = medianOf (runs, &Opening::cpuWhenDrawn);
        std::cout << "opening=" << opening << " median_ms_window_mapped=" << figure (medianOf (runs, &Opening::mapped))
                  << " median_ms_child=" << figure (medianOf (runs, &Opening::child))
                  << " median_ms_network_process=" << figure (medianOf (runs, &Opening::networkProcess))
                  << " median_ms_web_process=" << figure (medianOf (runs, &Opening::webProcess))
                  << " median_ms_page_drawn=" << figure (medianOf (runs, &Opening::drawn))
                  << " median_cpu_ms_when_drawn=" << figure (cpu)
                  << " (host=" << figure (medianOf (runs, &Opening::hostCpu))
                  << " child=" << figure (medianOf (runs, &Opening::childCpu))
                  << " network=" << figure (medianOf (runs, &Opening::networkCpu))
                  << " web=" << figure (medianOf (runs, &Opening::webCpu)) << ")"
                  << " drawn_ratio_to_baseline=" << ratio (medianOf (runs, &Opening::drawn), baseline)
                  << " cpu_ratio_to_baseline=" << ratio (cpu, baselineCpu)
                  << " all_drawn_ms=" << allDrawn (runs) << std::endl;
    }
    if (failures > 0)
        std::cout << failures << " openings failed (see "
                  << (settings->work / "programs.log").string() << ")" << std::endl;
    else
        fs::remove_all (settings->work);
    return failures == 0 ? 0 : 1;
}
