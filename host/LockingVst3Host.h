#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// A bare VST3 host that restores states the way Ardour 7 loads a preset: it
// offers no run loop (so a JUCE plug-in runs its own message thread), holds
// the instance's processing lock around the whole restore (the component's
// setState, then the controller's setComponentState) and takes the same,
// non-recursive lock in restartComponent. A restartComponent that would wait
// for that lock longer than the patience given is counted as a deadlock and
// answered without waiting further, so a test never hangs on one.
namespace standin
{
struct Restart
{
    int32_t flags = 0;
    bool insideHostCall = false; // asked from inside setState or setComponentState, on the host's own thread
    bool deadlocked = false;    // the lock was not free within the patience
};

class LockingVst3Host
{
public:
    explicit LockingVst3Host (std::chrono::milliseconds lockPatience);
    ~LockingVst3Host();
    LockingVst3Host (const LockingVst3Host&) = delete;
    LockingVst3Host& operator= (const LockingVst3Host&) = delete;

    // Loads the bundle's module and makes the first effect's component and
    // controller, connected. Empty on success, else what failed.
    std::string load (const std::string& bundlePath);
    // Stereo in and out, then active and processing.
    bool activate (double sampleRate, int maxBlockFrames);
    // Under the processing lock: the component's setState, `whileRestoring`,
    // then the controller's setComponentState with the same bytes.
    bool restoreState (const std::vector<char>& state, const std::function<void()>& whileRestoring = {});
    std::vector<char> saveState();
    uint32_t latencySamples();
    std::vector<Restart> restarts() const;

    class Plugin;

private:
    std::unique_ptr<Plugin> plugin;
};
} // namespace standin
