#pragma once
// Everything the Info tab shows and remembers, from start-up to exit; UI thread only, never
// saved. The tables are replaced whole by each HeroInfo result without an error; every other field
// survives it.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "src/info/hero_info_data.h"
#include "src/records/asset_failure.h"

namespace vv {

namespace info_sort {
struct ByName {
  bool descending = false;
  bool operator==(const ByName&) const = default;
};
struct ByStat {
  uint8_t column = 0;  // stat index
  bool descending = false;
  bool operator==(const ByStat&) const = default;
};
}  // namespace info_sort
// The order of the primary rows: none (the table order of `heroes`), by name or by a stat.
using InfoSort = std::variant<std::monostate, info_sort::ByName, info_sort::ByStat>;

inline constexpr uint32_t kMaxInfoBoonLevel = 35;
inline constexpr float kMaxBonusSpiritPower = 500;

struct InfoState {
  InfoSort sort;
  std::vector<HeroInfoEntry> heroes;
  std::vector<BoonLevelRow> boon_levels;
  std::string stat_filter;
  std::string hero_filter;
  std::set<std::string> alt_fire_expanded;  // keys of primary rows whose alt-fire rows show
  int32_t boon_level = 0;
  float bonus_spirit_power = 0;
  bool game_data_loaded = false;
  std::optional<AssetFailure> game_data_error;  // why the game's own tables could not be read
  bool info_requested = false;       // LoadHeroInfo sent since start-up
  // When LoadHeroInfo was sent; its answer is awaited by the Info tab's screenshot.
  std::optional<std::chrono::steady_clock::time_point> requested_at;
  bool portraits_requested = false;  // portraits asked for the current `heroes`
  bool show_all_alt_fire = false;
  std::array<bool, kHeroStatCount> hidden_stats{};
  bool columns_panel_open = false;
};

// The start-up state: the built-in tables, everything else at its default.
inline InfoState default_info_view_state() {
  InfoState s;
  s.heroes = new_hero_info_table();
  s.boon_levels = default_boon_levels();
  return s;
}

// The boon level as readers use it: at most 35, a negative value counting as a large unsigned one.
inline uint32_t info_boon_level(const InfoState& s) {
  return std::min(static_cast<uint32_t>(s.boon_level), kMaxInfoBoonLevel);
}
// The bonus spirit power as readers use it: limited to 0..500 (NaN as 0).
inline double info_bonus_spirit_power(const InfoState& s) {
  if (!(s.bonus_spirit_power > 0)) return 0;
  return std::min(s.bonus_spirit_power, kMaxBonusSpiritPower);
}

}  // namespace vv
