#pragma once

#include "helper/HelperLog.h"
#include "helper/LoopbackState.h"
#include "platform/Platform.h"
#include "shared/ClientAttach.h"
#include "shared/HelperStatus.h"
#include "shared/MappedSection.h"

#include <cstdint>
#include <memory>

namespace helper
{
// What tells one client section apart from the other.
template <typename Section>
struct ClientIdentity
{
    shared::Attachment<Section> (*attachExisting) (platform::Sections&, platform::Mutexes&,
                                                   std::unique_ptr<platform::NamedMutex>&) = nullptr;
    uint32_t version = 0;
    const char* logPrefix = "";      // "[duoflect] "
    const char* productName = "";    // as the older-helper line names it
    const char* mismatchReason = ""; // why a served section is re-initialised
};

// A client section the helper attaches to and serves: the attach attempt with
// the client's singleton mutex, the once-a-second tick that keeps the helper
// heartbeat and decides between serving and dormancy, and the status writes.
// What happens at each transition belongs to the client, through Hooks.
template <typename Section>
class ClientSection
{
public:
    class Hooks
    {
    public:
        virtual ~Hooks() = default;
        // Writes a fresh layout into a served section that lost ours.
        virtual void reinitialise (Section&) = 0;
        // Between status 0 and status 1 of a serve transition.
        virtual void startServing (Section&, int64_t now) = 0;
        virtual void becomeDormant (Section&) = 0;
        virtual void leaveSection() = 0;
    };

    ClientSection (platform::Platform& platform, HelperLog& log, const LoopbackState& loopback,
                   const ClientIdentity<Section>& identity, Hooks& hooks);

    void attach (int64_t now);
    void detach (const char* reason);
    void tick (int64_t now);
    // The status, then the helper heartbeat; only while attached.
    void writeStatus (shared::HelperStatus status);

    bool attached() const { return static_cast<bool> (view); }
    bool served() const { return isServed; }
    bool fresh() const { return isFresh; }
    Section* section() const { return view.get(); }

private:
    void restartGrace (int64_t now);
    // Detaches from a section whose file was replaced or cut short (the next
    // attach takes the one under the name now), and from one whose client
    // mutex another helper owns now.
    void leaveWhatIsNoLongerOurs();

    platform::Platform& platform;
    HelperLog& log;
    const LoopbackState& loopback;
    ClientIdentity<Section> identity;
    Hooks& hooks;

    shared::MappedSection<Section> view;
    std::unique_ptr<platform::NamedMutex> clientMutex;
    bool isServed = false;
    bool isFresh = false;
    int64_t attachTimeMs = 0;
    bool olderHelperLogged = false;
    bool waitingLogged = false;
};
} // namespace helper
