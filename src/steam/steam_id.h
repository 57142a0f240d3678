#pragma once
// SteamID64s of individual accounts: the base plus an account id from 1 to 4294967295.
#include <cstdint>

namespace vv {

inline constexpr uint64_t kSteamId64Base = 76561197960265728ull;
inline constexpr uint64_t kSteamId64Max = kSteamId64Base + 4294967295ull;

constexpr bool is_individual_steam_id(uint64_t v) { return v > kSteamId64Base && v <= kSteamId64Max; }

}  // namespace vv
