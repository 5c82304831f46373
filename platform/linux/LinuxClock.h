/*
 * Fulfils the Clock interface with Linux clock calls and JUCE time; each method overrides one of
 * the interface.
 */
#pragma once

#include "platform/Clock.h"

namespace platform
{
class LinuxClock : public Clock
{
public:
    int64_t wholeSecondMs() override;
    int64_t preciseMs() override;
    double preciseFractionalMs() override;
    int64_t wallMillis() override;
    uint32_t millisecondCounter() override;
    void sleepMs (int milliseconds) override;
};
} // namespace platform
