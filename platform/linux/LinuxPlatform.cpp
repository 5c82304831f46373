/*
 * Builds the Linux platform; the caller owns it.
 */
#include "platform/linux/LinuxPlatform.h"

namespace platform
{
std::unique_ptr<Platform> makeLinuxPlatform()
{
    return std::make_unique<LinuxPlatform>();
}
} // namespace platform
