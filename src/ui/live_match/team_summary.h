#pragma once
// Per-team totals of a match view, made once per live revision and drawn every frame. No GUI code.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "src/log_watcher/log_watcher_state.h"

namespace vv {

struct TeamSummary {
  uint64_t live_revision = 0;  // the revision it was made for
  std::optional<std::string> region_label;
  std::optional<uint64_t> paused_since;
  std::optional<uint64_t> match_id;
  std::string clock = "0:00";
  // A clock that runs on by itself (a match of the public live list): the Unix second of its
  // 0:00. None: `clock` is shown as it is.
  std::optional<uint64_t> clock_origin;
  std::string bridge_source;
  // False for a source that sends no kills, deaths or assists: they show as unknown.
  bool kda_known = true;
  std::string friendly_souls_text = "0.0k";
  std::string enemy_souls_text = "0.0k";
  std::string friendly_kda_text = "0 / 0 / 0";
  std::string enemy_kda_text = "0 / 0 / 0";
  // Present only for the side that leads by at least 100 souls; the percent also needs the
  // other side to have souls.
  std::optional<std::string> friendly_lead_text;
  std::optional<std::string> friendly_lead_percent;
  std::optional<std::string> enemy_lead_text;
  std::optional<std::string> enemy_lead_percent;
  uint32_t friendly_souls = 0;
  uint32_t enemy_souls = 0;
  float friendly_share = 0.5f;  // 0.05 .. 0.95; 0.5 without souls
  // Largest value of each column over both sides, at least 1 (they divide bar lengths).
  uint32_t max_souls = 1;
  uint32_t max_kills = 1;
  uint32_t max_assists = 1;
  uint32_t max_hero_damage = 1;
  uint32_t max_objective_damage = 1;
  uint32_t max_healing = 1;
  bool paused = false;
  bool preview = false;
  bool ended = false;
  std::optional<bool> won;

  bool operator==(const TeamSummary&) const = default;
};

inline constexpr const char* kUnknownFigure = "\u2014";

// The match of the view is over: an opened match, or one rebuilt from a log whose last match had
// ended or that was not written for a while (a preview, never live).
bool match_view_over(const LogWatcherState& state);

// The totals of both teams of `state`. The region label is made with no relay descriptions;
// the frame's upkeep replaces it with one made from the loaded relay list.
TeamSummary summarize_match_teams(const LogWatcherState& state, uint64_t revision);

// The clock shown at Unix second `now`: the running one from its origin (at most two hours),
// else the summary's own.
std::string shown_clock(const TeamSummary& summary, uint64_t now);
// "k/d/a" joined by `separator`, or "—" when the source sends none.
std::string kda_text(const TeamSummary& summary, uint32_t kills, uint32_t deaths, uint32_t assists,
                     std::string_view separator);

}  // namespace vv
