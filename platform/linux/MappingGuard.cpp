#include "platform/linux/MappingGuard.h"

#include <dlfcn.h>
#include <signal.h>
#include <sys/mman.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace platform::linux_impl
{
namespace
{
struct GuardSlot
{
    std::atomic<bool> claimed { false };
    std::atomic<std::uintptr_t> start { 0 }; // 0: free to the handler
    std::atomic<std::size_t> length { 0 };
    std::atomic<bool> cutOff { false };
};

static_assert (std::atomic<std::uintptr_t>::is_always_lock_free && std::atomic<std::size_t>::is_always_lock_free
               && std::atomic<bool>::is_always_lock_free);

// Enough for every mapping a host holds at once: views of one file share a
// mapping, and a mapping goes once nothing uses it, so a process holds a few.
constexpr std::size_t slotCount = 256;
std::array<GuardSlot, slotCount> slots;
struct sigaction previousAction {};
std::once_flag installOnce;

void passOn (int signal, siginfo_t* info, void* context)
{
    if ((previousAction.sa_flags & SA_SIGINFO) != 0 && previousAction.sa_sigaction != nullptr)
    {
        previousAction.sa_sigaction (signal, info, context);
        return;
    }
    const bool sentByAProcess = info->si_code <= 0;
    if (previousAction.sa_handler == SIG_IGN && sentByAProcess)
        return;
    if (previousAction.sa_handler == SIG_DFL || previousAction.sa_handler == SIG_IGN)
    {
        // Returning re-runs a faulting access, which now ends the process as
        // it would have without us; a signal sent by a process is sent again.
        struct sigaction defaultAction {};
        defaultAction.sa_handler = SIG_DFL;
        ::sigaction (signal, &defaultAction, nullptr);
        if (sentByAProcess)
            ::raise (signal);
        return;
    }
    previousAction.sa_handler (signal);
}

bool replaceWithZeroPages (GuardSlot& slot, std::uintptr_t address)
{
    const auto start = slot.start.load (std::memory_order_acquire);
    const auto length = slot.length.load (std::memory_order_acquire);
    if (start == 0 || address < start || address - start >= length)
        return false;
    void* const placed = ::mmap (reinterpret_cast<void*> (start), length, PROT_READ | PROT_WRITE,
                                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (placed == MAP_FAILED)
        return false;
    slot.cutOff.store (true, std::memory_order_release);
    return true;
}

void onBusError (int signal, siginfo_t* info, void* context)
{
    // Only a fault the system raised names an address.
    const auto address = reinterpret_cast<std::uintptr_t> (info->si_addr);
    if (info->si_code > 0)
        for (auto& slot : slots)
            if (replaceWithZeroPages (slot, address))
                return;
    passOn (signal, info, context);
}

// A host may unload the plug-in's library; the handler must stay where the
// system will call it, so the library that holds it stays loaded for good.
void keepThisCodeLoaded()
{
    Dl_info self {};
    if (::dladdr (reinterpret_cast<void*> (&onBusError), &self) != 0 && self.dli_fname != nullptr)
        ::dlopen (self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

void installHandler()
{
    keepThisCodeLoaded();
    struct sigaction action {};
    action.sa_sigaction = &onBusError;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset (&action.sa_mask);
    ::sigaction (SIGBUS, &action, &previousAction);
}
} // namespace

std::optional<int> guardMapping (void* address, std::size_t length)
{
    std::call_once (installOnce, installHandler);
    for (std::size_t i = 0; i < slotCount; ++i)
    {
        auto& slot = slots[i];
        bool expected = false;
        if (! slot.claimed.compare_exchange_strong (expected, true))
            continue;
        slot.cutOff.store (false);
        slot.length.store (length, std::memory_order_release);
        slot.start.store (reinterpret_cast<std::uintptr_t> (address), std::memory_order_release);
        return static_cast<int> (i);
    }
    return std::nullopt;
}

void unguardMapping (int slot)
{
    auto& guarded = slots[static_cast<std::size_t> (slot)];
    guarded.start.store (0, std::memory_order_release);
    guarded.claimed.store (false, std::memory_order_release);
}

bool isCutOff (int slot)
{
    return slots[static_cast<std::size_t> (slot)].cutOff.load (std::memory_order_acquire);
}
} // namespace platform::linux_impl
