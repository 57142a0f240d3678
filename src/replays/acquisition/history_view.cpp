/*
 * Turns the stored profile, match extras and replay facts into one HistoryView value.
 * build_history_view first drops repeated matches, and that single list then feeds both the form
 * and K/D/A figures and the row builder, so the numbers and the rows describe the same matches.
 * The focus hero and the sorted hero list come from the profile and the hero assets instead.
 * Nothing is kept between calls: inputs are read through pointers and the result is returned by
 * value, stamped with the caller's revision.
 */
#include "src/replays/acquisition/history_view.h"

#include <algorithm>
#include <span>
#include <unordered_set>

#include <fmt/format.h>

#include "src/core/text.h"

namespace vv {

namespace {

constexpr size_t kFormMatches = 10;
constexpr size_t kKdaMatches = 20;
constexpr size_t kWaitingRosterLimit = 6;

// The insert succeeds only for an id not met before, so the first entry of a match stays and the
// list order is kept: ids 7, 9, 7 give 7, 9.
std::vector<MatchHistoryEntry> distinct_recent(const std::vector<MatchHistoryEntry>& recent) {
  std::vector<MatchHistoryEntry> out;
  out.reserve(recent.size());
  std::unordered_set<uint64_t> seen;
  seen.reserve(recent.size());
  for (const MatchHistoryEntry& e : recent)
    if (seen.insert(e.match_id).second) out.push_back(e);
  return out;
}

void fill_form_and_kda(HistoryView& v, const std::vector<MatchHistoryEntry>& entries) {
  uint32_t kills = 0, deaths = 0, assists = 0;
  for (const MatchHistoryEntry& e : entries) {
    // Pending entries use up no place among the ten form matches or the twenty K/D/A matches.
    if (e.is_local_pending) continue;
    if (v.recent_form.size() < kFormMatches) v.recent_form.push_back(e.won());
    // Both samples grow by one per finished entry, so the form is full at the 10th and the loop
    // ends at the 21st. The continue would matter only if kKdaMatches were smaller than
    // kFormMatches.
    if (v.kda_sample_count == kKdaMatches) {
      if (v.recent_form.size() == kFormMatches) break;
      continue;
    }
    ++v.kda_sample_count;
    kills += e.player_kills;
    deaths += e.player_deaths;
    assists += e.player_assists;
  }
  const auto n = static_cast<uint64_t>(v.recent_form.size());
  v.form_wins = static_cast<uint64_t>(std::count(v.recent_form.begin(), v.recent_form.end(), true));
  v.form_losses = n - v.form_wins;
  v.form_winrate = n == 0 ? 0.0f : static_cast<float>(v.form_wins) / static_cast<float>(n) * 100.0f;
  // At least 1, so an empty sample gives averages of 0 instead of 0/0.
  const auto samples = static_cast<float>(std::max<uint64_t>(v.kda_sample_count, 1));
  // A sample without deaths divides by 1: 12 kills and 8 assists with 0 deaths give 20. Adding in
  // double keeps the sum from wrapping at 32 bits.
  v.recent_kda = static_cast<float>(static_cast<double>(kills) + assists) / static_cast<float>(std::max(deaths, 1u));
  v.avg_kills = static_cast<float>(kills) / samples;
  v.avg_deaths = static_cast<float>(deaths) / samples;
  v.avg_assists = static_cast<float>(assists) / samples;
}

// The hideout hero goes before the profile's favorite. With neither id, the favorite's name and
// figures are copied and focus_hero_set stays 0.
void fill_focus_hero(HistoryView& v, const LocalProfileSummary& p, std::optional<uint32_t> hideout_hero,
                     const std::map<uint32_t, HeroAsset>& heroes) {
  if (!hideout_hero && !p.favorite_hero_id) {
    v.focus_hero_name = p.favorite_hero_name;
    v.focus_hero_games = p.favorite_hero_games;
    v.focus_hero_winrate = p.favorite_hero_winrate;
    v.focus_hero_kda = p.favorite_hero_kda;
    return;
  }
  const uint32_t id = hideout_hero ? *hideout_hero : *p.favorite_hero_id;
  // An empty optional never equals a plain id, so a hideout hero is not taken for the favorite
  // when no favorite id is known.
  const bool favorite = p.favorite_hero_id == id;
  v.focus_hero_set = 1;
  v.focus_hero_id = id;
  v.focus_hero_featured =
      favorite || std::find(p.top_3_hero_ids.begin(), p.top_3_hero_ids.end(), id) != p.top_3_hero_ids.end();
  // An empty asset name counts as missing. Hero 13, without an asset name and not a named
  // favorite, shows as "Hero 13".
  if (auto it = heroes.find(id); it != heroes.end() && !it->second.name.empty())
    v.focus_hero_name = it->second.name;
  else if (favorite && !p.favorite_hero_name.empty())
    v.focus_hero_name = p.favorite_hero_name;
  else
    v.focus_hero_name = fmt::format("Hero {}", id);
  // A hero that has no stats and is not the favorite keeps the zeros of a fresh view.
  if (auto it = p.hero_stats_by_id.find(id); it != p.hero_stats_by_id.end()) {
    v.focus_hero_games = it->second.games;
    v.focus_hero_winrate = it->second.winrate;
    v.focus_hero_kda = it->second.kda;
  } else if (favorite) {
    v.focus_hero_games = p.favorite_hero_games;
    v.focus_hero_winrate = p.favorite_hero_winrate;
    v.focus_hero_kda = p.favorite_hero_kda;
  }
}

}  // namespace

bool hero_name_is_less(std::string_view a, std::string_view b) { return ascii_lower_less(a, b); }

std::map<uint64_t, MatchRowExtra> extras_with_waiting_matches(const std::map<uint64_t, MatchRowExtra>& extras,
                                                              const std::vector<LocalMatchSnapshot>& local_matches) {
  std::map<uint64_t, MatchRowExtra> out = extras;
  for (const LocalMatchSnapshot& s : local_matches) {
    // Existing extras are not replaced. Of two snapshots of one match, the first that has players
    // wins, because its extra is already in the map when the second comes.
    if (out.contains(s.match_id) || (s.friendly.empty() && s.enemy.empty())) continue;
    MatchRowExtra extra;
    extra.mode_label = "WAITING MATCH";
    extra.friendly = roster_from_snapshot_players(s.friendly, kWaitingRosterLimit, 0, 0);
    extra.enemy = roster_from_snapshot_players(s.enemy, kWaitingRosterLimit, 0, 1);
    out.emplace(s.match_id, std::move(extra));
  }
  return out;
}

HistoryView build_history_view(const HistoryViewInputs& in, uint64_t revision) {
  const LocalProfileSummary& profile = *in.profile;
  HistoryView v;
  const auto extras = extras_with_waiting_matches(*in.match_row_extras, *in.local_matches);
  const auto entries = distinct_recent(profile.recent_matches);
  fill_form_and_kda(v, entries);

  HistoryRowContext rows;
  // The context only refers to the local entries and extras, so both must outlive the row loop
  // below.
  rows.entries = entries;
  rows.heroes = in.hero_assets;
  rows.row_extras = &extras;
  rows.final_items = in.match_items;
  rows.items = in.item_assets;
  rows.items_updating = in.items_updating;
  rows.heroes_updating = in.heroes_updating;
  rows.unstored = in.unstored;
  rows.user_account = profile.account_id;
  rows.now = in.now;
  rows.replays = in.replays;
  rows.pending = &v.pending_rows;
  rows.age_text = in.age_text;
  while (auto row = next_history_row(rows)) v.rows.push_back(std::move(*row));

  fill_focus_hero(v, profile, in.hideout_hero, *in.hero_assets);

  auto position = in.hero_assets->begin();
  while (auto hero = collect_profile_hero_rows(*in.hero_assets, profile, position)) v.hero_list.push_back(std::move(*hero));
  // Stable, so heroes whose names are equal after case folding keep the order they were collected
  // in.
  std::stable_sort(v.hero_list.begin(), v.hero_list.end(),
                   [](const ProfileHeroRow& a, const ProfileHeroRow& b) { return hero_name_is_less(a.name, b.name); });

  v.rank_name = profile.rank_name;
  v.rank_color = profile.rank_color;
  v.rank_tier = profile.rank_tier;
  v.rank_subrank = profile.rank_subrank;
  v.total_games = profile.total_games;
  v.loading = profile.loading;
  v.error = profile.error;
  v.failure = profile.failure;
  v.built_revision = revision;
  return v;
}

}  // namespace vv
