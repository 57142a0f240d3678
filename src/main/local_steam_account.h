#pragma once
// One Steam account that has signed in on this machine.
#include <cstdint>
#include <string>

namespace vv {

// SteamID64 of account id 0 in the individual range.
inline constexpr uint64_t kSteamId64Base = 76561197960265728ULL;

struct LocalSteamAccount {
  std::string account_name;
  std::string persona_name;
  uint64_t steam_id_64 = 0;
  uint64_t timestamp = 0;
  uint32_t account_id = 0;  // low 32 bits of steam_id_64
  bool auto_login = false;
};

}  // namespace vv
