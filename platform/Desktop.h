#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform
{
using WindowId = std::uintptr_t; // 0 = no window

// How an opened link's app may show itself.
enum class ShowCommand : int
{
    normal = 1,
    noActivate = 4
};

namespace virtualKey
{
constexpr int leftButton = 0x01;
constexpr int rightButton = 0x02;
constexpr int middleButton = 0x04;
constexpr int alt = 0x12;
constexpr int leftWindows = 0x5B;
constexpr int rightWindows = 0x5C;
constexpr uint16_t mediaNextTrack = 0xB0;
constexpr uint16_t mediaPreviousTrack = 0xB1;
constexpr uint16_t mediaPlayPause = 0xB3;
} // namespace virtualKey

// Top-level windows, the foreground, user input, key taps and the shell.
class Desktop
{
public:
    virtual ~Desktop() = default;

    // In the system's enumeration order.
    virtual std::vector<WindowId> topLevelWindows() = 0;
    virtual bool isWindow (WindowId) = 0;
    virtual bool isVisible (WindowId) = 0;
    virtual WindowId owner (WindowId) = 0;
    virtual bool isMinimised (WindowId) = 0;
    virtual void restore (WindowId) = 0;
    // The full path of the program that owns the window; empty when its
    // process cannot be opened or named.
    virtual std::string windowProgramPath (WindowId) = 0;
    virtual uint32_t windowProcessId (WindowId) = 0; // 0 on failure
    virtual uint32_t windowThreadId (WindowId) = 0;  // 0 on failure
    virtual uint32_t currentProcessId() = 0;
    virtual uint32_t currentThreadId() = 0;

    virtual WindowId foreground() = 0;
    virtual bool setForeground (WindowId) = 0;
    virtual bool lockForegroundChanges (bool lock) = 0;
    virtual bool attachThreadInput (uint32_t fromThread, uint32_t toThread, bool attach) = 0;

    // Tick of the last user input; empty when it cannot be read.
    virtual std::optional<uint32_t> lastInputTick() = 0;
    virtual bool isKeyDown (int key) = 0;
    // One key press, down then up.
    virtual void sendKeyTap (uint16_t key) = 0;

    // Opens a link with the app registered for it, never through a command
    // interpreter. Above 32 = opened; 32 or less = the failure code.
    virtual intptr_t shellOpen (const std::string& link, ShowCommand show) = 0;
    // Starts a packaged app by its app id; the result code (negative = failed).
    virtual int32_t activatePackagedApp (const std::string& appUserModelId) = 0;
};
} // namespace platform
