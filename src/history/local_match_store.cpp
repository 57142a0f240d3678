/*
 * Keeps a capped list of match snapshots in a JSON file and cleans it in memory. Loading decodes
 * the bytes, cleans each roster, drops empty and duplicate rows, sorts and cuts the list; an
 * upsert puts the caller's vector through the same cleaning after merging. Duplicate removal
 * leaves its own order behind, so both paths sort by end time afterwards, and only then cut. Apart
 * from the constant descriptors no state is held here: the rows belong to the caller, who decides
 * when to save.
 */
#include "src/history/local_match_store.h"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "src/core/text.h"
#include "src/core/store_file.h"
#include "src/platform/clock.h"
#include "src/records/json/array_entries.h"
#include "src/records/json/cache_file.h"

namespace vv {

// The defaulted keys may be absent from a stored row, while a missing required key makes that row
// unreadable.
const json::RecordDescriptor<LocalMatchSnapshot>& json_descriptor(const LocalMatchSnapshot*) {
  using T = LocalMatchSnapshot;
  static const auto d = json::RecordDescriptor<T>("LocalMatchSnapshot")
                            .required("match_id", &T::match_id)
                            .required("account_id", &T::account_id)
                            .required("hero_id", &T::hero_id)
                            .required("hero_level", &T::hero_level)
                            .required("start_time", &T::start_time)
                            .required("ended_at", &T::ended_at)
                            .required("duration_s", &T::duration_s)
                            .required("kills", &T::kills)
                            .required("deaths", &T::deaths)
                            .required("assists", &T::assists)
                            .required("net_worth", &T::net_worth)
                            .required("friendly", &T::friendly)
                            .required("enemy", &T::enemy)
                            .defaulted("pending_status", &T::pending_status)
                            .defaulted("last_checked_at", &T::last_checked_at)
                            .defaulted("is_active_live", &T::is_active_live)
                            .defaulted("friendly_won", &T::friendly_won);
  return d;
}

const json::RecordDescriptor<LocalMatchesStore>& json_descriptor(const LocalMatchesStore*) {
  static const auto d =
      json::RecordDescriptor<LocalMatchesStore>("LocalMatchesStore").required("matches", &LocalMatchesStore::matches);
  return d;
}

Result<LocalMatchesStore> read_local_matches_store(std::string_view text) {
  return json::read_json<LocalMatchesStore>(text);
}

// Writes the envelope by hand so a span can be saved without copying it into a store. The key must
// stay the one the store descriptor and decode_local_matches read.
std::string serialize_local_matches(std::span<const LocalMatchSnapshot> rows) {
  json::JsonWriter w(json::JsonLayout::Pretty);
  w.begin_object();
  w.key("matches");
  w.begin_array();
  for (const auto& r : rows) json::json_write(w, r);
  w.end_array();
  w.end_object();
  return w.take();
}

namespace {

void sort_newest_first(std::vector<LocalMatchSnapshot>& rows) {
  if (rows.size() < 2) return;
  // Stable, so rows with equal end times keep the order dedupe_local_matches gave them: longer
  // duration first, then higher match id.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const LocalMatchSnapshot& a, const LocalMatchSnapshot& b) { return a.ended_at > b.ended_at; });
}

bool is_empty_row(const LocalMatchSnapshot& r) {
  return r.duration_s == 0 && r.hero_id == 0 && r.friendly.empty() && r.enemy.empty();
}

// Account 0 means the owner is not known, which fits every owner; two different known accounts
// never match.
bool owners_fit(const LocalMatchSnapshot& r, const LocalMatchSnapshot& k) {
  return r.account_id == 0 || k.account_id == 0 || r.account_id == k.account_id;
}

// Allows 180 seconds of slack and stops at 0, because unsigned subtraction would wrap: 1000 gives
// 820, 100 gives 0.
uint64_t minus_grace(uint64_t t) { return t > 180 ? t - 180 : 0; }

// Blank and placeholder names are left out, so they cannot count towards the five shared names
// that mark a duplicate.
std::unordered_set<std::string> roster_names(const LocalMatchSnapshot& r) {
  std::unordered_set<std::string> names;
  for (const auto* side : {&r.friendly, &r.enemy})
    for (const auto& p : *side) {
      std::string n = normalized_player_name(p.name);
      if (n.empty() || n == "..." || n == "unknown") continue;
      names.insert(std::move(n));
    }
  return names;
}

// Not symmetric: `k` is a row already kept and `r` comes later in the duration order, so a match
// means `r` is dropped.
bool duplicates(const LocalMatchSnapshot& r, const std::unordered_set<std::string>& r_names, const LocalMatchSnapshot& k) {
  if (r.match_id == k.match_id) return true;
  if (!owners_fit(r, k)) return false;
  size_t shared = 0;
  for (const auto* side : {&k.friendly, &k.enemy})
    for (const auto& p : *side) shared = count_shared_name(r_names, shared, p.name);
  // With a hero known, the two time spans must also meet within the slack. If `k` ran from 1000 to
  // 2800, an `r` starting at 2900 still fits (2800 >= 2720), but one starting at 3100 does not
  // (2800 < 2920) and stays a separate match.
  if (r.hero_id != 0)
    return k.hero_id == r.hero_id && shared >= 5 && r.ended_at >= minus_grace(k.start_time) &&
           k.ended_at >= minus_grace(r.start_time);
  // A row with neither hero nor duration is dropped on shared names alone, without comparing
  // times, provided the kept row knows its hero.
  return shared >= 5 && r.duration_s == 0 && k.hero_id != 0;
}

}  // namespace

std::string normalized_player_name(std::string_view name) { return ascii_lower(trim_white_space(name)); }

// The prefixes keep accounts and names apart: a player listed once with an account and once
// without gives two keys and stays twice.
bool roster_player_key(std::unordered_set<std::string>& keys, const LocalSnapshotPlayer& player) {
  std::string key = player.account_id && *player.account_id != 0 ? "a:" + std::to_string(*player.account_id)
                                                                 : "n:" + normalized_player_name(player.name);
  return keys.insert(std::move(key)).second;
}

size_t count_shared_name(const std::unordered_set<std::string>& names, size_t count, std::string_view name) {
  return names.contains(normalized_player_name(name)) ? count + 1 : count;
}

void dedupe_roster_players(LocalMatchSnapshot& snapshot) {
  // One key set serves both sides, so a player already seen as friendly is removed from the enemy
  // side. Repeats go before the cut to six and therefore take up no places.
  std::unordered_set<std::string> keys;
  for (auto* side : {&snapshot.friendly, &snapshot.enemy}) {
    std::erase_if(*side, [&](const LocalSnapshotPlayer& p) { return !roster_player_key(keys, p); });
    if (side->size() > kMaxRosterSide) side->resize(kMaxRosterSide);
  }
}

void dedupe_local_matches(std::vector<LocalMatchSnapshot>& rows) {
  std::erase_if(rows, is_empty_row);
  // The row with the longest duration must come first, since the first of a group of duplicates is
  // the one kept: of two rows for one match with durations 1800 and 0, the 1800 row survives.
  std::stable_sort(rows.begin(), rows.end(), [](const LocalMatchSnapshot& a, const LocalMatchSnapshot& b) {
    if (a.duration_s != b.duration_s) return a.duration_s > b.duration_s;
    if (a.match_id != b.match_id) return a.match_id > b.match_id;
    return a.ended_at > b.ended_at;
  });
  std::vector<LocalMatchSnapshot> kept;
  kept.reserve(rows.size());
  for (auto& r : rows) {
    const auto names = roster_names(r);
    const bool dup = std::any_of(kept.begin(), kept.end(),
                                 [&](const LocalMatchSnapshot& k) { return duplicates(r, names, k); });
    if (!dup) kept.push_back(std::move(r));
  }
  rows = std::move(kept);
}

namespace {

bool reads_as_local_matches(std::string_view text) {
  return is_valid_utf8(text) && read_local_matches_store(text).has_value();
}

uint64_t unix_now() { return platform::system_clock().unix_seconds(); }

}  // namespace

StoreRead<std::vector<LocalMatchSnapshot>> decode_local_matches(std::string_view bytes) {
  return json::decode_member_entries<LocalMatchSnapshot>(bytes, "matches", [](std::string_view text) {
    auto store = read_local_matches_store(text);
    return store ? Result<std::vector<LocalMatchSnapshot>>(std::move(store->matches))
                 : Result<std::vector<LocalMatchSnapshot>>(fail(std::move(store.error())));
  });
}

std::vector<LocalMatchSnapshot> load_local_matches(const std::filesystem::path& path,
                                                   std::optional<StoreNotice>* notice) {
  StoreOpen<std::vector<LocalMatchSnapshot>> opened = open_store<std::vector<LocalMatchSnapshot>>(
      path, StoreKind::Kept, unix_now(), &decode_local_matches,
      [](const std::vector<LocalMatchSnapshot>& rows) { return serialize_local_matches(rows); });
  if (opened.damage) {
    StoreNotice told = store_damage_notice("The saved list of live matches",
                                           kept_words(opened.value.size(), "match", "matches"), opened.file,
                                           *opened.damage);
    std::fprintf(stderr, "%s\n%s\n", told.text.c_str(), told.detail.c_str());
    if (notice) *notice = std::move(told);
  }
  std::vector<LocalMatchSnapshot> rows = std::move(opened.value);
  // A live flag read from disk was set by an earlier run, so it is cleared; the waiting label is
  // added only where the row has no status of its own.
  for (auto& r : rows) {
    dedupe_roster_players(r);
    if (r.is_active_live) {
      r.is_active_live = false;
      if (!r.pending_status) r.pending_status = kWaitingOnApiLabel;
    }
  }
  // Counted before whole rows are dropped. Roster repairs and cleared live flags alone do not
  // change the count, so they cause no rewrite and are simply repeated at the next load.
  const size_t count = rows.size();
  dedupe_local_matches(rows);
  sort_newest_first(rows);
  if (rows.size() > kMaxLocalMatches) rows.resize(kMaxLocalMatches);
  // A failed rewrite is harmless: the next load cleans the same rows again.
  if (rows.size() != count) (void)save_local_matches(rows, path);
  return rows;
}

Status save_local_matches(std::span<const LocalMatchSnapshot> rows, const std::filesystem::path& path) {
  auto saved = save_store_checked(path, serialize_local_matches(rows), unix_now(), &reads_as_local_matches);
  if (!saved) return fail(fmt::format("Failed saving local matches: {}", saved.error().text()));
  return {};
}

// The new row can itself vanish in the final cleaning: when it is empty, duplicates a row that
// sorts ahead of it, or ends earlier than the 50 rows kept.
void upsert_local_match(std::vector<LocalMatchSnapshot>& rows, LocalMatchSnapshot snapshot) {
  dedupe_roster_players(snapshot);
  auto old = std::find_if(rows.begin(), rows.end(),
                          [&](const LocalMatchSnapshot& r) { return r.match_id == snapshot.match_id; });
  if (old != rows.end()) {
    const bool new_empty = snapshot.friendly.empty() && snapshot.enemy.empty();
    const bool old_has = !old->friendly.empty() || !old->enemy.empty();
    // An update without players must not erase a known roster. If it also lacks a hero, the stored
    // times and scores are kept too; with a hero, its own numbers stand.
    if (new_empty && old_has) {
      snapshot.friendly = old->friendly;
      snapshot.enemy = old->enemy;
      if (snapshot.hero_id == 0) {
        snapshot.start_time = old->start_time;
        snapshot.ended_at = old->ended_at;
        snapshot.hero_id = old->hero_id;
        snapshot.hero_level = old->hero_level;
        snapshot.duration_s = old->duration_s;
        snapshot.kills = old->kills;
        snapshot.deaths = old->deaths;
        snapshot.assists = old->assists;
        snapshot.net_worth = old->net_worth;
      }
    }
    // Absent optional values mean "not told", so an upsert cannot clear a stored result, status or
    // check time. The live flag always comes from the new snapshot.
    if (!snapshot.friendly_won) snapshot.friendly_won = old->friendly_won;
    if (!snapshot.pending_status) snapshot.pending_status = old->pending_status;
    if (!snapshot.last_checked_at) snapshot.last_checked_at = old->last_checked_at;
    dedupe_roster_players(snapshot);
    // `old` is invalid after this removal, so everything needed from it is copied above. The
    // stored row must go before the push: left in with a duration of 1000, it would outrank a
    // merged row of 900 and win the duplicate check.
    remove_local_match(rows, snapshot.match_id);
  }
  rows.push_back(std::move(snapshot));
  dedupe_local_matches(rows);
  sort_newest_first(rows);
  if (rows.size() > kMaxLocalMatches) rows.resize(kMaxLocalMatches);
}

bool remove_local_match(std::vector<LocalMatchSnapshot>& rows, uint64_t match_id) {
  return std::erase_if(rows, [&](const LocalMatchSnapshot& r) { return r.match_id == match_id; }) > 0;
}

// A row owned by account 77 that lists 42 as a player is dropped when 42's history holds the
// match; without 42 in it, the row stays whatever the history says. Account 0, asked for or
// stored, concerns every row.
bool local_row_not_in_history(uint32_t account_id, const std::unordered_set<uint64_t>& history_ids,
                              const LocalMatchSnapshot& row) {
  auto listed = [&](const std::vector<LocalSnapshotPlayer>& side) {
    return std::any_of(side.begin(), side.end(), [&](const LocalSnapshotPlayer& p) { return p.account_id == account_id; });
  };
  const bool concerns = account_id == 0 || row.account_id == 0 || row.account_id == account_id || listed(row.friendly) ||
                        listed(row.enemy);
  if (!concerns) return true;
  return !history_ids.contains(row.match_id);
}

}  // namespace vv
