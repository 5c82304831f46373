/*
 * Checks the per-app timing rules: which reference app ids count as known, the end margin each id
 * gets, and the value a zero seek position falls back to.
 */
#include "plugin/processor/ReferenceAppTiming.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace referenceapps;

TEST (ReferenceAppTimingTest, OnlyTheThreeCanonicalIdsAreKnown)
{
    EXPECT_TRUE (isKnownReferenceApp ("com.spotify.client"));
    EXPECT_TRUE (isKnownReferenceApp ("com.tidal.desktop"));
    EXPECT_TRUE (isKnownReferenceApp ("com.google.chrome"));
    // Only exact ids match; a different case, a trailing space, a prefix or an empty string are
    // all unknown.
    EXPECT_FALSE (isKnownReferenceApp ("COM.SPOTIFY.CLIENT"));
    EXPECT_FALSE (isKnownReferenceApp ("com.spotify.client "));
    EXPECT_FALSE (isKnownReferenceApp ("com.spotify"));
    EXPECT_FALSE (isKnownReferenceApp (""));
}

TEST (ReferenceAppTimingTest, EndMarginsPerApp)
{
    EXPECT_EQ (referenceAppEndMargin ("com.spotify.client"), 2.0);
    EXPECT_EQ (referenceAppEndMargin ("com.tidal.desktop"), 0.8);
    EXPECT_EQ (referenceAppEndMargin ("com.google.chrome"), 0.8);
    EXPECT_EQ (referenceAppEndMargin ("com.apple.music"), 0.35);
    // Any other id, including a known one in a different case, gets the 0.35 default.
    EXPECT_EQ (referenceAppEndMargin ("Com.Spotify.Client"), 0.35);
}

TEST (ReferenceAppTimingTest, ZeroSeekFallback)
{
    struct Case
    {
        bool wholeTrack;
        const char* app;
        double seconds;
        double expected;
    };
    // At zero seconds one id falls back to 0.01 whether or not the whole track plays, the other
    // two known ids only for a whole track, and an unknown id stays at 0. Nonzero positions pass
    // through unchanged, and -0.0 counts as zero.
    const Case cases[] = {
        { false, "com.tidal.desktop", 0.0, 0.01 },  { true, "com.tidal.desktop", 0.0, 0.01 },
        { false, "com.spotify.client", 0.0, 0.0 },  { true, "com.spotify.client", 0.0, 0.01 },
        { false, "com.google.chrome", 0.0, 0.0 },   { true, "com.google.chrome", 0.0, 0.01 },
        { true, "com.apple.music", 0.0, 0.0 },      { true, "com.spotify.client", 12.5, 12.5 },
        { true, "com.tidal.desktop", -0.0, 0.01 },  { false, "com.tidal.desktop", 0.001, 0.001 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (referenceAppZeroFallback (c.wholeTrack, c.app, c.seconds), c.expected) << c.app << " " << c.seconds;

    // NaN is not treated as zero and comes back as NaN.
    EXPECT_TRUE (std::isnan (referenceAppZeroFallback (true, "com.tidal.desktop", std::numeric_limits<double>::quiet_NaN())));
}
