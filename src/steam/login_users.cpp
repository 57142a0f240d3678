/*
 * Turns the text of Steam's login file into a sorted account list. It walks the VDF tree in three
 * levels: the top blocks, the blocks in them keyed by SteamID64, and the pairs that fill one
 * account.
 */
#include "src/steam/login_users.h"

#include <algorithm>

#include "src/core/text.h"
#include "src/steam/steam_id.h"
#include "src/steam/vdf.h"

namespace vv {

std::vector<LocalSteamAccount> parse_login_users(std::string_view text) {
  std::vector<LocalSteamAccount> accounts;
  const auto doc = parse_vdf(text);
  if (!doc) return accounts;
  for (const VdfNode& top : doc->children) {
    // The top block's name is not checked.
    if (!top.is_block) continue;
    for (const VdfNode& entry : top.children) {
      if (!entry.is_block || !entry.closed) continue;
      const auto id = parse_unsigned_decimal(entry.key);
      if (!id || !is_individual_steam_id(*id)) continue;
      LocalSteamAccount a;
      a.steam_id_64 = *id;
      a.account_id = static_cast<uint32_t>(*id & 0xFFFFFFFFu);
      // A pair given twice counts with its last value; nested blocks are passed over.
      for (const VdfNode& field : entry.children) {
        if (field.is_block) continue;
        const std::string key = ascii_lower(field.key);
        if (key == "timestamp") a.timestamp = parse_unsigned_decimal(field.value).value_or(0);
        else if (key == "autologin") a.auto_login = field.value == "1";
        else if (key == "personaname") a.persona_name = field.value;
        else if (key == "accountname") a.account_name = field.value;
      }
      accounts.push_back(std::move(a));
    }
  }
  std::stable_sort(accounts.begin(), accounts.end(), [](const LocalSteamAccount& a, const LocalSteamAccount& b) {
    // The flag decides first, so an auto-login account with timestamp 0 still precedes a recent
    // one without the flag.
    if (a.auto_login != b.auto_login) return a.auto_login;
    return a.timestamp > b.timestamp;
  });
  return accounts;
}

}  // namespace vv
