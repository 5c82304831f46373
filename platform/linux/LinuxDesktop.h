#pragma once

#include "platform/Desktop.h"
#include "platform/linux/MprisSessions.h"

#include <map>
#include <mutex>

namespace platform
{
// There is no foreground to lock or restore, no input state and no key
// injection here; those answer as a machine with nothing to offer. What the
// music-app control can find are the players it can raise: each MPRIS player
// that can raise its window counts as one top-level window whose program is
// named by the player's app id, and bringing it to the front raises it.
// Links open through xdg-open with an argument list.
class LinuxDesktop : public Desktop
{
public:
    explicit LinuxDesktop (MprisSessions& sessions) : sessions (sessions) {}

    std::vector<WindowId> topLevelWindows() override;
    bool isWindow (WindowId) override;
    bool isVisible (WindowId window) override { return isWindow (window); }
    WindowId owner (WindowId) override { return 0; }
    bool isMinimised (WindowId) override { return false; }
    void restore (WindowId) override {}
    std::string windowProgramPath (WindowId) override;
    uint32_t windowProcessId (WindowId) override { return 0; }
    uint32_t windowThreadId (WindowId) override { return 0; }
    uint32_t currentProcessId() override;
    uint32_t currentThreadId() override;

    WindowId foreground() override { return 0; }
    bool setForeground (WindowId) override;
    bool lockForegroundChanges (bool) override { return false; }
    bool attachThreadInput (uint32_t, uint32_t, bool) override { return false; }

    std::optional<uint32_t> lastInputTick() override { return std::nullopt; }
    bool isKeyDown (int) override { return false; }
    void sendKeyTap (uint16_t) override {}

    intptr_t shellOpen (const std::string& link, ShowCommand show) override;
    int32_t activatePackagedApp (const std::string&) override { return -1; }

private:
    struct RaisablePlayer
    {
        std::string busName;
        std::string appId;
    };

    std::optional<RaisablePlayer> playerOf (WindowId window);

    MprisSessions& sessions;
    std::mutex lock;
    std::map<std::string, WindowId> windowOfBusName;
    std::map<WindowId, RaisablePlayer> players;
    WindowId nextWindow = 1;
};

// Starts xdg-open on the link (no command interpreter). Above 32 when it
// opened, 31 when nothing could open it, 2 when xdg-open is missing.
intptr_t openWithXdgOpen (const std::string& link);
} // namespace platform
