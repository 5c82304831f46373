/*
 * Fixed names in the session-local namespace; every process must spell one exactly alike to reach
 * the same object.
 */
#pragma once

namespace shared
{
inline constexpr char helperSingletonMutexName[] = "Local\\QuorvaleRuvezudAudioHelperSingleton";
inline constexpr char referenceMeterClientMutexName[] = "Local\\DuoflectAudioHelperSingleton";
inline constexpr char sondrelixClientMutexName[] = "Local\\SondrelixAudioHelperSingleton";
} // namespace shared
