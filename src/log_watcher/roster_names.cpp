/*
 * Scans live bridge players for exact, case-sensitive name matches after trimming, stopping at the
 * first hit.
 */
#include "src/log_watcher/roster_names.h"

#include "src/core/text.h"

namespace vv {

bool any_roster_entry_named(std::span<const RawLivePlayer> players, std::string_view text) {
  for (const RawLivePlayer& p : players) {
    // A player lacking either field is skipped, so an absent name never equals an empty text.
    if (!p.n || !p.hn) continue;
    if (trim_white_space(*p.n) == text && trim_white_space(*p.hn) == text) return true;
  }
  return false;
}

bool roster_has_bot_placeholder(std::span<const RawLivePlayer> players) {
  for (const RawLivePlayer& p : players)
    if (p.n && trim_white_space(*p.n) == "Bot1") return true;
  return false;
}

}  // namespace vv
