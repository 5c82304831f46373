/*
 * Runs the helper on the Linux platform and returns the helper's result.
 */
#include "helper/HelperMain.h"

int main()
{
    const auto platform = platform::makeLinuxPlatform();
    return helper::helperMain (*platform);
}
