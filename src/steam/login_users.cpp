#include "src/steam/login_users.h"

#include <algorithm>
#include <optional>

#include "src/core/text.h"
#include "src/steam/steam.h"
#include "src/steam/steam_id.h"

namespace vv {

std::vector<LocalSteamAccount> parse_login_users(std::string_view text) {
  std::vector<LocalSteamAccount> accounts;
  std::optional<LocalSteamAccount> pending;
  int depth = 0;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim_white_space(line);

    if (line == "{") {
      ++depth;
      continue;
    }
    if (line == "}") {
      if (depth == 2) {
        if (pending && is_individual_steam_id(pending->steam_id_64)) accounts.push_back(*pending);
        pending.reset();
      }
      if (depth > 0) --depth;
      continue;
    }
    if (line.empty() || line.starts_with("//")) continue;

    const std::vector<std::string> tokens = unescape_vdf_value(line);
    if (depth == 1 && tokens.size() == 1) {
      if (auto id = parse_unsigned_decimal(tokens[0])) {
        pending = LocalSteamAccount{};
        pending->steam_id_64 = *id;
        pending->account_id = static_cast<uint32_t>(*id & 0xFFFFFFFFu);
      }
    } else if (depth == 2 && pending && tokens.size() == 2) {
      const std::string key = ascii_lower(tokens[0]);
      if (key == "timestamp") pending->timestamp = parse_unsigned_decimal(tokens[1]).value_or(0);
      else if (key == "autologin") pending->auto_login = tokens[1] == "1";
      else if (key == "personaname") pending->persona_name = tokens[1];
      else if (key == "accountname") pending->account_name = tokens[1];
    }
  }
  std::stable_sort(accounts.begin(), accounts.end(), [](const LocalSteamAccount& a, const LocalSteamAccount& b) {
    if (a.auto_login != b.auto_login) return a.auto_login;
    return a.timestamp > b.timestamp;
  });
  return accounts;
}

}  // namespace vv
