/*
 * Adds up both rosters of a match state and turns the sums into finished texts, a share and bar
 * scales, so that the per-frame code has little left to compute. summarize_match_teams fills the
 * summary; shown_clock and kda_text read it afterwards, with the current time or with a caller's
 * own figures. One order matters inside: kda_known is set before kda_text is called, because
 * kda_text decides by it.
 */
#include "src/ui/live_match/team_summary.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "src/api/active_match.h"
#include "src/server_blocker/region_label.h"

namespace vv {
namespace {

struct SideTotals {
  uint32_t souls = 0, kills = 0, deaths = 0, assists = 0;  // wrap on overflow
};

SideTotals totals(const std::vector<RosterEntry>& rows) {
  SideTotals t;
  for (const RosterEntry& r : rows) {
    t.souls += r.souls_value;
    t.kills += r.kills;
    t.deaths += r.deaths;
    t.assists += r.assists;
  }
  return t;
}

// One decimal of a thousand: 12345 gives "12.3k".
std::string thousands_text(uint32_t souls) { return fmt::format("{:.1f}k", static_cast<float>(souls) / 1000.0f); }

// Leaves both outputs untouched unless `own` is ahead by 100 or more. 12000 against 10000 gives
// "+2.0k" and "+20.0%".
void lead(uint32_t own, uint32_t other, std::optional<std::string>& text, std::optional<std::string>& percent) {
  // The comparison comes first because the unsigned difference would wrap when `own` is behind.
  if (own < other || own - other < 100) return;
  const uint32_t diff = own - other;
  text = "+" + thousands_text(diff);
  if (other > 0) percent = fmt::format("+{:.1f}%", static_cast<float>(diff) / static_cast<float>(other) * 100.0f);
}

}  // namespace

bool match_view_over(const LogWatcherState& state) { return state.opened_match_flag || (state.from_log && state.idle); }

TeamSummary summarize_match_teams(const LogWatcherState& state, uint64_t revision) {
  TeamSummary s;
  s.live_revision = revision;
  const SideTotals f = totals(state.friendly);
  const SideTotals e = totals(state.enemy);
  s.friendly_souls = f.souls;
  s.enemy_souls = e.souls;
  s.friendly_souls_text = thousands_text(f.souls);
  s.enemy_souls_text = thousands_text(e.souls);
  const bool live_list = state.bridge_source == kLiveListSourceLabel;
  s.kda_known = !live_list;
  s.friendly_kda_text = kda_text(s, f.kills, f.deaths, f.assists, " / ");
  s.enemy_kda_text = kda_text(s, e.kills, e.deaths, e.assists, " / ");
  lead(f.souls, e.souls, s.friendly_lead_text, s.friendly_lead_percent);
  lead(e.souls, f.souls, s.enemy_lead_text, s.enemy_lead_percent);
  // Added as floats, since the sum of two large uint32_t totals could wrap.
  const float both = static_cast<float>(f.souls) + static_cast<float>(e.souls);
  // 30000 of 40000 souls gives 0.75. A side with none against a side with some still gets 0.05.
  s.friendly_share = both > 0 ? std::max(0.05f, std::min(static_cast<float>(f.souls) / both, 0.95f)) : 0.5f;

  uint32_t souls = 0, kills = 0, assists = 0, hero = 0, objective = 0, healing = 0;
  for (const auto* side : {&state.friendly, &state.enemy}) {
    for (const RosterEntry& r : *side) {
      souls = std::max(souls, r.souls_value);
      kills = std::max(kills, r.kills);
      assists = std::max(assists, r.assists);
      objective = std::max(objective, r.objective_damage);
      // A row without the figure is left out, so a column that nobody reports falls back to 1
      // below.
      if (r.hero_damage) hero = std::max(hero, *r.hero_damage);
      if (r.healing) healing = std::max(healing, *r.healing);
    }
  }
  s.max_souls = std::max(souls, 1u);
  s.max_kills = std::max(kills, 1u);
  s.max_assists = std::max(assists, 1u);
  s.max_hero_damage = std::max(hero, 1u);
  s.max_objective_damage = std::max(objective, 1u);
  s.max_healing = std::max(healing, 1u);

  s.clock = state.clock.empty() ? "0:00" : state.clock;
  // Counting back from the last change gives the 0:00 moment: a clock of 120 seconds that changed
  // at 5000 began at 4880. The min stops the unsigned subtraction at 0.
  if (live_list && state.last_clock_change_at != 0 && !state.paused)
    s.clock_origin = state.last_clock_change_at - std::min(match_clock_seconds(state.clock), state.last_clock_change_at);
  s.bridge_source = state.bridge_source;
  s.paused_since = state.paused_since;
  s.match_id = state.current_match_id;
  s.paused = state.paused;
  s.preview = state.preview;
  s.ended = match_view_over(state);
  s.won = state.won;
  s.region_label = format_server_region_label(state.relay, state.data_center, {});
  return s;
}

std::string shown_clock(const TeamSummary& s, uint64_t now) {
  if (!s.clock_origin) return s.clock;
  // A `now` before the origin counts as 0 seconds played instead of wrapping.
  const uint64_t played = now > *s.clock_origin ? now - *s.clock_origin : 0;
  return format_match_clock(std::min<uint64_t>(played, kMaxActiveElapsedSecs));
}

std::string kda_text(const TeamSummary& s, uint32_t kills, uint32_t deaths, uint32_t assists,
                     std::string_view separator) {
  if (!s.kda_known) return kUnknownFigure;
  return fmt::format("{}{}{}{}{}", kills, separator, deaths, separator, assists);
}

}  // namespace vv
