// CPU use of the open editor: the project's host shows the plug-in's editor
// (WebKitGTK) on a private X server, and the CPU time (user + system) of the
// host and every process below it is taken from /proc over a fixed window, as
// percent of one core (CPU time / wall time). A private session bus stands
// in for the desktop's, as the players' bus client needs one. States, each
// after a settling time, in a fresh host:
//   idle      the editor open, no audio, the transport stopped, no panel open
//   playing   the generated mix playing through the plug-in, transport playing
//   tonal     the same with A's tonal panel open
//   loudness  the same with the loudness panel open
//   baseline  the same web view in a window of the same size, showing an empty page
//   polls     the same web view on a page that only calls the editor's polled
//             natives at the editor's rates, answered at once: what the
//             bridge and the engine cost for the polls alone
//   bars      the same, redrawing two level bars from every level answer
// With several --plugin bundles or --host programs (an earlier build first,
// say) each state is measured for each pair in turn, so that all see the same
// machine load; with as many --comparison-page programs as pairs, the pair at
// the same place has its own comparison pages (the web view's library is the
// comparison program's own). Each line gives the state's ratio to the
// `polls` and `bars` pages of its own pair, measured in the same run.
// Usage: editor_cpu_bench [--host <program>]... [--plugin <bundle.vst3>]... [--comparison-page <program>]...
//                         [--settle s] [--window s] [--states a,b,...]
#include "bench/editor/BenchText.h"
#include "bench/editor/ProcessTree.h"
#include "bench/editor/StopSignals.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/PrivateXServer.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

namespace
{
using testsupport::ChildProcess;
using Clock = std::chrono::steady_clock;
using benchsupport::endTree;
using benchsupport::hasWebProcess;
using benchsupport::isWebProcess;
using benchsupport::processTree;
using benchsupport::cpuSeconds;
namespace fs = std::filesystem;

constexpr int editorWidth = 650;
constexpr int editorHeight = 234;
constexpr auto webViewStartLimit = std::chrono::seconds (120);

struct ProcessCpu
{
    double seconds = 0.0;
    bool web = false;
};

std::map<pid_t, ProcessCpu> sampleTree (pid_t root)
{
    std::map<pid_t, ProcessCpu> sample;
    for (const auto pid : processTree (root))
        if (const auto seconds = cpuSeconds (pid))
            sample[pid] = { *seconds, isWebProcess (pid) };
    return sample;
}

struct Figures
{
    double treePercent = 0.0;
    double webPercent = 0.0;
    double rootPercent = 0.0; // the program itself, without its children
};

// CPU time over wall time of the tree and of its web processes; a process
// that appears during the window counts with all its time.
std::optional<Figures> measureTree (pid_t root, std::chrono::seconds window)
{
    const auto before = sampleTree (root);
    const auto start = Clock::now();
    if (! benchsupport::restUnlessStopped (window))
        return std::nullopt;
    const auto after = sampleTree (root);
    const auto wall = std::chrono::duration<double> (Clock::now() - start).count();
    double tree = 0.0;
    double web = 0.0;
    double rootAlone = 0.0;
    for (const auto& [pid, now] : after)
    {
        const auto earlier = before.find (pid);
        const auto used = now.seconds - (earlier != before.end() ? earlier->second.seconds : 0.0);
        tree += used;
        if (now.web)
            web += used;
        if (pid == root)
            rootAlone = used;
    }
    return Figures { 100.0 * tree / wall, 100.0 * web / wall, 100.0 * rootAlone / wall };
}

struct Settings
{
    std::vector<std::string> hosts;
    std::vector<std::string> comparisonPages;
    std::vector<std::string> plugins;
    std::chrono::seconds settle { 10 };
    std::chrono::seconds window { 20 };
    std::vector<std::string> states { "baseline", "polls", "bars", "idle", "playing", "tonal", "loudness" };
    fs::path work;
};

// One host program with one plug-in bundle, and the comparison pages its
// figures are set against.
struct Variant
{
    std::string host;
    std::string plugin;
    std::string comparisonPage;
};

// States shown by the comparison pages, which do not depend on the plug-in.
bool isComparison (const std::string& state)
{
    return state == "baseline" || state == "polls" || state == "bars";
}

std::vector<std::string> commandFor (const Settings& settings, const std::string& state, const Variant& variant)
{
    if (isComparison (state))
        return { variant.comparisonPage, std::to_string (editorWidth), std::to_string (editorHeight), state == "baseline" ? "blank" : state };
    std::vector<std::string> command { variant.host, "editor", "--plugin", variant.plugin, "--seconds", "100000" };
    if (state != "idle")
        command.insert (command.end(), { "--input", (settings.work / "mix.wav").string() });
    if (state == "tonal")
        command.insert (command.end(), { "--ui-state", R"({"spectrumA":true})" });
    if (state == "loudness")
        command.insert (command.end(), { "--ui-state", R"({"loudness":true})" });
    return command;
}

std::optional<Figures> measureState (const Settings& settings, const std::string& state, const Variant& variant)
{
    ChildProcess program (commandFor (settings, state, variant), (settings.work / "programs.log").string());
    if (! program.started())
        return std::nullopt;
    const auto limit = Clock::now() + webViewStartLimit;
    while (! hasWebProcess (program.processId()) && Clock::now() < limit && ! benchsupport::stopRequested()
           && ! program.waitForExit (std::chrono::milliseconds (200)))
        ;
    if (! hasWebProcess (program.processId()))
    {
        endTree (program);
        return std::nullopt;
    }
    const auto figures = benchsupport::restUnlessStopped (settings.settle) ? measureTree (program.processId(), settings.window) : std::nullopt;
    endTree (program);
    return figures;
}

// A fresh settings folder: the tour already seen, the editor at 650 x 234.
bool prepareSettingsFolder (const fs::path& work)
{
    const auto folder = work / "config" / "Duoflect";
    fs::create_directories (folder);
    fs::permissions (folder, fs::perms::owner_all, fs::perm_options::replace);
    std::ofstream (folder / "tutorial.json") << R"({"firstRunSeen":true,"paidTourSeen":true})";
    std::ofstream (folder / "gui-width.txt") << editorWidth;
    return ::setenv ("XDG_CONFIG_HOME", (work / "config").c_str(), 1) == 0
           && ::setenv ("XDG_DATA_HOME", (work / "data").c_str(), 1) == 0
           && ::setenv ("XDG_CACHE_HOME", (work / "cache").c_str(), 1) == 0;
}

std::optional<Settings> parseArguments (int argc, char** argv)
{
    Settings settings;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--plugin")
            settings.plugins.push_back (value);
        else if (name == "--host")
            settings.hosts.push_back (value);
        else if (name == "--comparison-page")
            settings.comparisonPages.push_back (value);
        else if (name == "--settle")
            settings.settle = std::chrono::seconds (std::stoi (value));
        else if (name == "--window")
            settings.window = std::chrono::seconds (std::stoi (value));
        else if (name == "--states")
            settings.states = benchsupport::commaSeparated (value);
        else
            return std::nullopt;
    }
    if (argc % 2 == 0)
        return std::nullopt;
    if (settings.plugins.empty())
        settings.plugins.push_back (testsupport::builtPath ("PLUGIN_BUNDLE"));
    if (settings.hosts.empty())
        settings.hosts.push_back (testsupport::builtPath ("HOST_EXECUTABLE"));
    if (settings.comparisonPages.empty())
        settings.comparisonPages.push_back (testsupport::builtPath ("COMPARISON_PAGE_EXECUTABLE"));
    if (settings.comparisonPages.size() != 1 && settings.comparisonPages.size() != settings.hosts.size() * settings.plugins.size())
        return std::nullopt;
    return settings;
}

std::vector<Variant> variantsOf (const Settings& settings)
{
    std::vector<Variant> variants;
    for (const auto& host : settings.hosts)
        for (const auto& plugin : settings.plugins)
        {
            const auto& pages = settings.comparisonPages;
            variants.push_back ({ host, plugin, pages.size() == 1 ? pages.front() : pages[variants.size()] });
        }
    return variants;
}

// The comparison pages' figures of one comparison program, by state.
using ComparisonFigures = std::map<std::string, Figures>;

std::optional<double> treeOf (const ComparisonFigures& figures, const std::string& state)
{
    const auto found = figures.find (state);
    return found != figures.end() ? std::optional (found->second.treePercent) : std::nullopt;
}

void printLine (const std::string& state, const Variant& variant, const Figures& figures, const ComparisonFigures& comparisons)
{
    const auto baseline = comparisons.find ("baseline");
    const auto hasBaseline = baseline != comparisons.end();
    char text[256];
    std::snprintf (text, sizeof text,
                   "state=%s tree_cpu_percent_of_one_core=%.1f web_cpu_percent_of_one_core=%.1f host_cpu_percent_of_one_core=%.1f",
                   state.c_str(), figures.treePercent, figures.webPercent, figures.rootPercent);
    std::cout << text << " ratio_to_polls=" << benchsupport::ratioText (figures.treePercent, treeOf (comparisons, "polls"))
              << " ratio_to_bars=" << benchsupport::ratioText (figures.treePercent, treeOf (comparisons, "bars"))
              << " tree_ratio_to_baseline=" << benchsupport::ratioText (figures.treePercent, treeOf (comparisons, "baseline"))
              << " web_ratio_to_baseline=" << benchsupport::ratioText (figures.webPercent, hasBaseline ? std::optional (baseline->second.webPercent) : std::nullopt);
    if (isComparison (state))
        std::cout << " comparison_page=\"" << variant.comparisonPage << "\"" << std::endl;
    else
        std::cout << " host=\"" << variant.host << "\" plugin=\"" << variant.plugin << "\"" << std::endl;
}
} // namespace

int main (int argc, char** argv)
{
    auto settings = parseArguments (argc, argv);
    if (! settings)
    {
        std::cerr << "usage: editor_cpu_bench [--host <program>]... [--plugin <bundle.vst3>]... [--comparison-page <program>]... "
                     "[--settle s] [--window s] "
                     "[--states baseline,polls,bars,idle,playing,tonal,loudness]\n";
        return 2;
    }
    benchsupport::stopOnSignals();
    char pattern[] = "/tmp/editor-cpu-bench-XXXXXX";
    if (::mkdtemp (pattern) == nullptr)
        return 1;
    settings->work = pattern;
    PrivateXServer display;
    PrivateSessionBus bus;
    if (! display.running() || ! bus.isRunning() || ! prepareSettingsFolder (settings->work)
        || ::setenv ("DISPLAY", display.display.c_str(), 1) != 0)
    {
        std::cerr << "editor_cpu_bench: no private X server, session bus or settings folder\n";
        return 1;
    }
    ChildProcess generate ({ settings->hosts.front(), "generate", (settings->work / "mix.wav").string(), "--seconds", "30" });
    if (generate.waitForExit (std::chrono::seconds (120)) != 0)
    {
        std::cerr << "editor_cpu_bench: cannot generate the mix\n";
        return 1;
    }
    std::cout << "window " << settings->window.count() << " s after " << settings->settle.count() << " s settling; "
              << std::thread::hardware_concurrency() << " cores" << std::endl;
    std::map<std::string, ComparisonFigures> comparisons; // by comparison program
    int failures = 0;
    for (const auto& state : settings->states)
    {
        std::set<std::string> measuredPages;
        for (const auto& variant : variantsOf (*settings))
        {
            if (isComparison (state) && ! measuredPages.insert (variant.comparisonPage).second)
                continue;
            const auto figures = measureState (*settings, state, variant);
            if (benchsupport::stopRequested())
            {
                std::cout << "stopped by a signal" << std::endl;
                return 1;
            }
            if (! figures)
            {
                std::cout << "state=" << state << " failed: no web view within the time (see " << (settings->work / "programs.log").string() << ")" << std::endl;
                ++failures;
                continue;
            }
            if (isComparison (state))
                comparisons[variant.comparisonPage][state] = *figures;
            printLine (state, variant, *figures, comparisons[variant.comparisonPage]);
        }
    }
    if (failures == 0)
        fs::remove_all (settings->work);
    return failures == 0 ? 0 : 1;
}
