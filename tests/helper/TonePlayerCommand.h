#pragma once

#include "tests/helper/ToneFit.h"
#include "tests/support/BuildPaths.h"

#include <string>
#include <vector>

// The music app of the pass-through tests: our own tone player,
// which plays one known tone and can start a child that plays another.
namespace helper::testing
{
inline constexpr double playerRate = 48000.0;
inline const KnownTone playerTone { 440.0, 0.5 };
inline const KnownTone childTone { 1000.0, 0.25 };

inline std::vector<std::string> playerCommand (const KnownTone& tone, double seconds, std::vector<std::string> more = {},
                                               const std::string& program = testsupport::builtPath ("TONE_PLAYER"))
{
    std::vector<std::string> command { program, std::to_string (tone.frequency), std::to_string (tone.amplitude),
                                       std::to_string (seconds) };
    command.insert (command.end(), more.begin(), more.end());
    return command;
}

inline std::vector<std::string> playerWithChild (double seconds, std::vector<std::string> more = {},
                                                const std::string& program = testsupport::builtPath ("TONE_PLAYER"))
{
    more.insert (more.end(), { "--child", std::to_string (childTone.frequency), std::to_string (childTone.amplitude) });
    return playerCommand (playerTone, seconds, std::move (more), program);
}
} // namespace helper::testing
