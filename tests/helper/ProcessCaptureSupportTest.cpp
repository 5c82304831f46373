/*
 * Checks that process capture counts as supported from build 19041 of version 10.0 on, or on a
 * later major version, and not when the version is unknown.
 */
#include "helper/ProcessCaptureSupport.h"

#include <gtest/gtest.h>

namespace
{
using platform::OsVersion;

TEST (ProcessCaptureSupport, NeedsBuild19041OfWindows10OrALaterMajorVersion)
{
    EXPECT_FALSE (helper::supportsProcessCapture (std::nullopt));
    EXPECT_FALSE (helper::supportsProcessCapture (OsVersion { 6, 3, 9600 }));
    // 19040 and 19041 bracket the build boundary within 10.0.
    EXPECT_FALSE (helper::supportsProcessCapture (OsVersion { 10, 0, 19040 }));
    EXPECT_TRUE (helper::supportsProcessCapture (OsVersion { 10, 0, 19041 }));
    EXPECT_TRUE (helper::supportsProcessCapture (OsVersion { 10, 0, 22631 }));
    // A later major version passes even with build 0.
    EXPECT_TRUE (helper::supportsProcessCapture (OsVersion { 11, 0, 0 }));
}
} // namespace
