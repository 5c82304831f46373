#include "platform/linux/SilentPlayers.h"

#include <gtest/gtest.h>

using platform::SilentPlayers;
using namespace std::chrono_literals;

namespace
{
const std::string player = "org.mpris.MediaPlayer2.quiet";
const auto start = SilentPlayers::Clock::time_point {} + 1000h;
} // namespace

// Each further miss in a row doubles the time a player stays aside, up to a
// minute; one miss alone sets nothing aside.
TEST (SilentPlayers, ASilentPlayerStaysAsideLongerEachTimeUpToAMinute)
{
    const struct
    {
        int misses;
        std::chrono::seconds aside;
    } cases[] { { 1, 0s }, { 2, 2s }, { 3, 4s }, { 4, 8s }, { 6, 32s }, { 7, 60s }, { 40, 60s } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.misses) + " misses");
        SilentPlayers silent;
        for (int i = 0; i < c.misses; ++i)
            silent.missed (player, start);
        if (c.aside > 0s)
        {
            EXPECT_TRUE (silent.isSetAside (player, start + c.aside - 1ms));
        }
        EXPECT_FALSE (silent.isSetAside (player, start + c.aside));
    }
}

TEST (SilentPlayers, AnAnswerOrLeavingTheBusForgetsTheSilence)
{
    SilentPlayers silent;
    const std::string other = "org.mpris.MediaPlayer2.other";
    for (const auto& name : { player, other })
    {
        silent.missed (name, start);
        silent.missed (name, start);
        ASSERT_TRUE (silent.isSetAside (name, start));
    }

    silent.answered (player);
    silent.keepOnly ({ player });
    EXPECT_FALSE (silent.isSetAside (player, start));
    EXPECT_FALSE (silent.isSetAside (other, start));

    // A player back on the bus starts with one miss forgiven again.
    silent.missed (other, start);
    EXPECT_FALSE (silent.isSetAside (other, start));
}
