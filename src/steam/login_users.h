#pragma once
// The accounts of Steam's config/loginusers.vdf.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vv {

// One Steam account that has signed in on this machine.
struct LocalSteamAccount {
  std::string account_name;
  std::string persona_name;
  uint64_t steam_id_64 = 0;
  uint64_t timestamp = 0;   // 0 when absent or not a number
  uint32_t account_id = 0;  // low 32 bits of steam_id_64
  bool auto_login = false;

  bool operator==(const LocalSteamAccount&) const = default;
};

// Parses the file's text: each closed block, inside a top-level block, whose key is an
// individual SteamID64 is an account; its pairs "Timestamp", "AutoLogin" (exactly "1"),
// "PersonaName" and "AccountName" (keys ignoring ASCII case) fill it. Sorted stably with
// auto-login accounts first, then by timestamp, newest first. Malformed lines are skipped; a
// text the VDF reader refuses gives no accounts.
std::vector<LocalSteamAccount> parse_login_users(std::string_view text);

}  // namespace vv
