#include "host/LockingVst3Host.h"

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/vstspeaker.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>

using namespace Steinberg;

namespace
{
bool sameIid (const TUID a, const TUID b)
{
    return std::memcmp (a, b, sizeof (TUID)) == 0;
}

// Objects the host owns and keeps alive longer than the plug-in: the plug-in's
// references need no counting.
template <typename Interface>
class HostOwned : public Interface
{
public:
    explicit HostOwned (const TUID& interfaceId) : id (interfaceId) {}
    virtual ~HostOwned() = default;

    // Hands out this object for FUnknown and for the one id given at construction; any other id
    // gets null and kNoInterface.
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (sameIid (iid, FUnknown_iid) || sameIid (iid, id))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // Constant counts: a release from the plug-in never deletes a host object.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    // Refers to the id constant passed in, which must outlive this object.
    const TUID& id;
};

// No run loop is offered: a JUCE plug-in then runs its own message thread.
class HostApplication final : public HostOwned<Vst::IHostApplication>
{
public:
    HostApplication() : HostOwned (Vst::IHostApplication_iid) {}
    // Copies the literal with its terminating zero; its 22 char16_t fit in String128.
    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        const char16_t text[] = u"Locking stand-in host";
        std::copy (std::begin (text), std::end (text), name);
        return kResultOk;
    }
    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        return kNotImplemented;
    }
};

class MemoryStream final : public HostOwned<IBStream>
{
public:
    // A seekable in-memory stream; reading and writing start at position 0 of the given bytes.
    explicit MemoryStream (std::vector<char> initial = {}) : HostOwned (IBStream_iid), bytes (std::move (initial)) {}

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        // Copies only what is left. With 10 bytes and position 8, a request for 5 copies 2 and
        // leaves position at 10, and a negative request copies none. A short read still returns
        // kResultOk.
        const auto count = std::clamp<int64> (numBytes, 0, (int64) bytes.size() - position);
        std::memcpy (buffer, bytes.data() + position, (size_t) count);
        position += count;
        if (numBytesRead != nullptr)
            *numBytesRead = (int32) count;
        return kResultOk;
    }
    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        if (numBytes < 0)
            return kInvalidArgument;
        // Grows the vector only when the write runs past its end; otherwise it overwrites in
        // place.
        bytes.resize (std::max (bytes.size(), (size_t) (position + numBytes)));
        std::memcpy (bytes.data() + position, buffer, (size_t) numBytes);
        position += numBytes;
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return kResultOk;
    }
    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        // Any other mode counts from the end: with 10 bytes, seeking -3 from the end lands at 7.
        const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : (int64) bytes.size();
        // A target before 0 or past the end is refused, and the position stays.
        if (base + pos < 0 || base + pos > (int64) bytes.size())
            return kResultFalse;
        position = base + pos;
        if (result != nullptr)
            *result = position;
        return kResultTrue;
    }
    tresult PLUGIN_API tell (int64* pos) override
    {
        *pos = position;
        return kResultOk;
    }

    std::vector<char> bytes;

private:
    int64 position = 0;
};

// Ardour's per-instance processing lock: a plain mutex, here one that can
// give up waiting.
class ProcessLock
{
public:
    // Waits until the lock is free or the patience runs out; the predicate guards against spurious
    // wakeups. A thread that already holds the lock waits the whole patience and gets false.
    bool acquire (std::chrono::milliseconds patience)
    {
        std::unique_lock<std::mutex> hold (mutex);
        if (! freed.wait_for (hold, patience, [this] { return ! held; }))
            return false;
        held = true;
        return true;
    }
    void release()
    {
        {
            const std::lock_guard<std::mutex> hold (mutex);
            held = false;
        }
        freed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable freed;
    bool held = false;
};

// Null for a null object or an unsupported interface; a non-null result carries a reference the
// caller must release.
template <typename Interface>
Interface* queried (FUnknown* object, const TUID iid)
{
    void* result = nullptr;
    return object != nullptr && object->queryInterface (iid, &result) == kResultOk ? static_cast<Interface*> (result) : nullptr;
}
} // namespace

namespace standin
{
class LockingVst3Host::Plugin final : public HostOwned<Vst::IComponentHandler>
{
public:
    explicit Plugin (std::chrono::milliseconds lockPatience) : HostOwned (Vst::IComponentHandler_iid), patience (lockPatience) {}

    // Undoes load and activate in reverse order. Each step is skipped when its pointer was never
    // set, so a partly failed load is torn down too.
    ~Plugin() override
    {
        if (processor != nullptr)
            processor->setProcessing (false);
        if (component != nullptr)
            component->setActive (false);
        if (controller != nullptr)
        {
            controller->setComponentHandler (nullptr);
            disconnect();
            controller->terminate();
            controller->release();
        }
        if (processor != nullptr)
            processor->release();
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
        if (factory != nullptr)
            factory->release();
        if (moduleExit != nullptr)
            moduleExit();
        // The module stays loaded: the plug-in is linked not to be unloaded.
    }

    std::string load (const std::string& bundlePath)
    {
        const auto bundle = std::filesystem::path (bundlePath);
        // For /x/Foo.vst3 this opens /x/Foo.vst3/Contents/x86_64-linux/Foo.so. RTLD_NOW resolves
        // every symbol at once, so a missing one fails here.
        const auto binary = bundle / "Contents" / "x86_64-linux" / (bundle.stem().string() + ".so");
        module = ::dlopen (binary.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr)
            return "cannot open " + binary.string();
        const auto moduleEntry = reinterpret_cast<bool (*) (void*)> (::dlsym (module, "ModuleEntry"));
        moduleExit = reinterpret_cast<bool (*)()> (::dlsym (module, "ModuleExit"));
        const auto getFactory = reinterpret_cast<IPluginFactory* (*) ()> (::dlsym (module, "GetPluginFactory"));
        // ModuleEntry runs only when all three symbols exist; a false from it also fails the load.
        if (moduleEntry == nullptr || moduleExit == nullptr || getFactory == nullptr || ! moduleEntry (module))
            return "no VST3 entry points";
        factory = getFactory();
        if (factory == nullptr)
            return "no factory";
        // The host context is given only through IPluginFactory3, and the reference the query
        // added is dropped at once.
        if (auto* factory3 = queried<IPluginFactory3> (factory, IPluginFactory3_iid))
        {
            factory3->setHostContext (&hostApplication);
            factory3->release();
        }
        return makeInstance();
    }

    bool activate (double sampleRate, int maxBlockFrames)
    {
        // One stereo bus each way is arranged and activated before setupProcessing, setActive and
        // setProcessing. The chain stops at the first failed call.
        Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maxBlockFrames, sampleRate };
        return processor->setBusArrangements (&stereo, 1, &stereo, 1) == kResultTrue
               && component->activateBus (Vst::kAudio, Vst::kInput, 0, true) == kResultOk
               && component->activateBus (Vst::kAudio, Vst::kOutput, 0, true) == kResultOk
               && processor->setupProcessing (setup) == kResultOk && component->setActive (true) == kResultOk
               && processor->setProcessing (true) == kResultOk;
    }

    bool restoreState (const std::vector<char>& state, const std::function<void()>& whileRestoring)
    {
        // When the lock stays taken past the patience, nothing is restored.
        if (! lock.acquire (patience))
            return false;
        // Two streams over copies of the same bytes, so the controller reads from position 0
        // whatever the component consumed.
        MemoryStream forComponent (state), forController (state);
        // Set only around each plug-in call, so restarts during whileRestoring are not marked as
        // inside a host call.
        callingPlugin = true;
        const auto taken = component->setState (&forComponent) == kResultTrue;
        callingPlugin = false;
        if (whileRestoring)
            whileRestoring();
        callingPlugin = true;
        const auto synced = controller->setComponentState (&forController) == kResultOk;
        callingPlugin = false;
        lock.release();
        // Both plug-in calls must have succeeded; the lock is released either way.
        return taken && synced;
    }

    std::vector<char> saveState()
    {
        MemoryStream stream;
        // An empty vector when getState fails, even if it wrote some bytes.
        return component->getState (&stream) == kResultOk ? stream.bytes : std::vector<char> {};
    }

    uint32_t latencySamples() { return processor->getLatencySamples(); }

    std::vector<Restart> restarts() const
    {
        const std::lock_guard<std::mutex> hold (restartsMutex);
        // A copy taken under the mutex, as restartComponent may append from another thread.
        return seen;
    }

    // As Ardour does, off the audio thread: under the processing lock.
    tresult PLUGIN_API restartComponent (int32 flags) override
    {
        Restart restart { flags, callingPlugin, false };
        // Takes the lock and gives it back at once. A restart asked inside setState on the host's
        // thread finds the lock held by that same thread. It waits the whole patience and is
        // recorded as deadlocked. The plug-in always gets kResultOk.
        if (lock.acquire (patience))
            lock.release();
        else
            restart.deadlocked = true;
        const std::lock_guard<std::mutex> hold (restartsMutex);
        seen.push_back (restart);
        return kResultOk;
    }
    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }

private:
    std::string makeInstance()
    {
        // Takes the first class in the audio effect category; the loop ends once a component
        // exists.
        for (int32 i = 0; i < factory->countClasses() && component == nullptr; ++i)
        {
            PClassInfo info {};
            if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                factory->createInstance (info.cid, Vst::IComponent_iid, reinterpret_cast<void**> (&component));
        }
        if (component == nullptr || component->initialize (&hostApplication) != kResultOk)
            return "no effect component";
        processor = queried<Vst::IAudioProcessor> (component, Vst::IAudioProcessor_iid);
        TUID controllerId {};
        // The controller is made by the same factory from the class id the component names; any
        // failed step gives one message.
        if (processor == nullptr || component->getControllerClassId (controllerId) != kResultTrue
            || factory->createInstance (controllerId, Vst::IEditController_iid, reinterpret_cast<void**> (&controller)) != kResultOk
            || controller == nullptr || controller->initialize (&hostApplication) != kResultOk)
            return "no edit controller";
        connect();
        controller->setComponentHandler (this);
        return {};
    }

    void connect()
    {
        componentPoint = queried<Vst::IConnectionPoint> (component, Vst::IConnectionPoint_iid);
        controllerPoint = queried<Vst::IConnectionPoint> (controller, Vst::IConnectionPoint_iid);
        // Connects the two only when both offer a connection point; the queried references are
        // kept for disconnect.
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->connect (controllerPoint);
            controllerPoint->connect (componentPoint);
        }
    }

    void disconnect()
    {
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }
        // Releases what connect queried, also when only one side had a connection point.
        for (auto* point : { componentPoint, controllerPoint })
            if (point != nullptr)
                point->release();
    }

    const std::chrono::milliseconds patience;
    HostApplication hostApplication;
    ProcessLock lock;
    // Per thread: a restart asked on another thread while the host is inside
    // its call only waits for the lock, which is harmless; one asked from
    // inside the call on the host's own thread waits on itself. Another
    // thread's restart cannot be told apart reliably anyway: one the plug-in
    // began just before the call may arrive during it.
    static inline thread_local bool callingPlugin = false;
    mutable std::mutex restartsMutex;
    std::vector<Restart> seen;

    void* module = nullptr;
    bool (*moduleExit)() = nullptr;
    // Each interface pointer holds one reference, given back in the destructor.
    IPluginFactory* factory = nullptr;
    Vst::IComponent* component = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
};

// activate, restoreState, saveState and latencySamples use the Plugin's interfaces unchecked, so
// they need a successful load first.
LockingVst3Host::LockingVst3Host (std::chrono::milliseconds lockPatience) : plugin (std::make_unique<Plugin> (lockPatience)) {}

// Defaulted here, where Plugin is complete, as std::unique_ptr needs to delete it.
LockingVst3Host::~LockingVst3Host() = default;

std::string LockingVst3Host::load (const std::string& bundlePath)
{
    return plugin->load (bundlePath);
}

bool LockingVst3Host::activate (double sampleRate, int maxBlockFrames)
{
    return plugin->activate (sampleRate, maxBlockFrames);
}

bool LockingVst3Host::restoreState (const std::vector<char>& state, const std::function<void()>& whileRestoring)
{
    return plugin->restoreState (state, whileRestoring);
}

std::vector<char> LockingVst3Host::saveState()
{
    return plugin->saveState();
}

uint32_t LockingVst3Host::latencySamples()
{
    return plugin->latencySamples();
}

std::vector<Restart> LockingVst3Host::restarts() const
{
    return plugin->restarts();
}
} // namespace standin
