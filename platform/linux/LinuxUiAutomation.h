#pragma once

#include "platform/UiAutomation.h"

namespace platform
{
// No accessibility automation of other apps here: no automation object can be
// made, so every search and slider fallback finds nothing.
class LinuxUiAutomation : public UiAutomation
{
public:
    std::shared_ptr<Automation> create (AutomationKind) override { return nullptr; }
};
} // namespace platform
