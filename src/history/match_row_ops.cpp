/*
 * Applies the history tasks' edits to the shared local match list and answers small questions
 * about its rows. An edit is a callback given to change_and_publish, which runs it under the lock
 * and, if it returns true, saves the changed copy and passes it to the sink. Readers copy ids or
 * names out under the lock, so no pointer into the rows is kept across a request.
 * refresh_match_detail joins the two halves: it collects the ids of empty finished rows, asks for
 * each one the history has passed, and hands failures to handle_match_not_found, which checks the
 * row again before removing it.
 */
#include "src/history/match_row_ops.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "src/api/api_cooldown.h"
#include "src/api/api_request.h"
#include "src/core/text.h"
#include "src/history/local_match_store.h"
#include "src/log_watcher/roster_archive.h"

namespace vv {
namespace {

using Rows = std::vector<LocalMatchSnapshot>;

// Runs `change` under the list's lock; when it reports a change, the changed copy is saved and
// reported after the lock is gone (an older copy than one already written is skipped).
template <class Change>
void change_and_publish(LocalMatchList& list, const std::filesystem::path& store_path, HistoryEventSink& sink,
                        Change change) {
  auto copy = list.change_if([&](Rows& rows) { return change(rows); });
  // A callback that returned false leaves no copy, so the file, the sink and the screen are not
  // touched.
  if (!copy) return;
  list.write_in_order(*copy, [&](const Rows& rows) {
    if (auto saved = save_local_matches(rows, store_path); !saved) sink.sync_notice(false, 0, std::move(saved.error()));
    sink.local_matches(rows);
  });
  // Runs even when write_in_order skipped this copy as older than one already written.
  sink.repaint();
}

// Turns a row into a finished one waiting for data. A nonzero account on the row is kept, so a
// check made for another account cannot take the row over.
void relabel(LocalMatchSnapshot& row, const std::string& status, uint64_t checked_at, uint32_t account_id) {
  row.pending_status = status;
  row.last_checked_at = checked_at;
  row.is_active_live = false;
  if (account_id != 0 && row.account_id == 0) row.account_id = account_id;
}

// The pointer leads into the vector itself: use it only under the lock and before rows are added
// or erased.
LocalMatchSnapshot* find_row(Rows& rows, uint64_t match_id) {
  auto it = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.match_id == match_id; });
  return it == rows.end() ? nullptr : &*it;
}

// Builds a row from the first archive entry with this match id. Hero, score and duration are not
// filled in, so the row holds little more than names and ids; none is returned when no usable
// player remains.
std::optional<LocalMatchSnapshot> row_from_archive(const std::vector<ArchivedRoster>& archive, uint64_t match_id,
                                                   const std::string& status, uint64_t time, uint32_t account_id) {
  auto entry = std::find_if(archive.begin(), archive.end(),
                            [&](const ArchivedRoster& a) { return a.match_id && *a.match_id == match_id; });
  if (entry == archive.end()) return std::nullopt;

  // Names in byte order, so that which of two names with one Steam id survives is fixed.
  std::vector<std::pair<std::string, uint64_t>> named(entry->roster_map.begin(), entry->roster_map.end());
  std::sort(named.begin(), named.end());
  std::vector<LocalSnapshotPlayer> players;
  std::unordered_set<uint64_t> seen;
  for (const auto& [name, steam_id] : named) {
    // Skipped before its Steam id is marked as seen. "..." sorts ahead of letters, so otherwise it
    // would claim the id and the real name would be dropped.
    if (name == "...") continue;
    // With "Ann" and "Bob" under one Steam id, "Ann" comes first in the sorted list and stays.
    if (!seen.insert(steam_id).second) continue;
    LocalSnapshotPlayer p;
    p.steam_id_64 = steam_id;
    p.name = name;
    // The account id is the offset from the base: base + 5 gives account 5. For an id that is not
    // an individual's the subtraction would give a meaningless number, so the account stays unset.
    if (is_individual_steam_id(steam_id))
      p.account_id = static_cast<uint32_t>(steam_id - kSteamId64Base);
    p.is_me = account_id != 0 && steam_id == kSteamId64Base + account_id;
    players.push_back(std::move(p));
  }
  if (players.empty()) return std::nullopt;
  // The user goes first, which keeps them through the cut below and places them on the friendly
  // side.
  std::stable_sort(players.begin(), players.end(), [](const LocalSnapshotPlayer& a, const LocalSnapshotPlayer& b) {
    if (a.is_me != b.is_me) return a.is_me;
    return a.name < b.name;
  });
  if (players.size() > 2 * kMaxRosterSide) players.resize(2 * kMaxRosterSide);

  LocalMatchSnapshot row;
  row.match_id = match_id;
  row.account_id = account_id;
  row.start_time = time;
  row.ended_at = time;
  row.last_checked_at = time;
  row.pending_status = status;
  // The map pairs just names with Steam ids, so sides are filled by sorted position, not by real
  // team. With a side limit of 6, 8 players become 6 friendly and 2 enemy.
  const size_t split = std::min(players.size(), kMaxRosterSide);
  row.friendly.assign(players.begin(), players.begin() + static_cast<std::ptrdiff_t>(split));
  row.enemy.assign(players.begin() + static_cast<std::ptrdiff_t>(split), players.end());
  return row;
}

}  // namespace

// The result is a reference: to a static empty map for a null handle, otherwise to the shared
// object, which the caller's handle must keep alive while the reference is in use, also across a
// co_await.
const HeroNameMap& heroes_or_empty(const std::shared_ptr<const HeroNameMap>& heroes) {
  static const HeroNameMap kNone;
  return heroes ? *heroes : kNone;
}
const ItemCatalog& items_or_empty(const std::shared_ptr<const ItemCatalog>& items) {
  static const ItemCatalog kNone;
  return items ? *items : kNone;
}
bool history_holds(const std::vector<MatchHistoryEntry>& entries, uint64_t match_id) {
  return std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.match_id == match_id; });
}

std::vector<uint64_t> finished_row_ids(LocalMatchList& list) {
  return list.with_lock([](Rows& rows) {
    std::vector<uint64_t> ids;
    for (const auto& r : rows)
      if (!r.is_active_live) ids.push_back(r.match_id);
    return ids;
  });
}

bool is_row_without_data(const LocalMatchSnapshot& row) {
  if (row.hero_id != 0 || row.duration_s != 0 || row.kills != 0 || row.deaths != 0 || row.assists != 0 ||
      row.net_worth != 0)
    return false;
  // An absent hero id counts as 0. A player's own kills, deaths and assists are not looked at.
  auto blank = [](const LocalSnapshotPlayer& p) {
    return p.hero_id.value_or(0) == 0 && p.level == 0 && p.souls_value == 0;
  };
  // all_of is true for an empty side, so a row with no players and zero totals also counts as
  // having no data.
  return std::all_of(row.friendly.begin(), row.friendly.end(), blank) &&
         std::all_of(row.enemy.begin(), row.enemy.end(), blank);
}

bool row_belongs_to_account(const LocalMatchSnapshot& row, uint32_t account_id) {
  if (account_id == 0 || row.account_id == 0 || row.account_id == account_id) return true;
  auto has = [&](const std::vector<LocalSnapshotPlayer>& side) {
    return std::any_of(side.begin(), side.end(), [&](const auto& p) { return p.account_id == account_id; });
  };
  // A row stored under account 7 still belongs to account 9 when 9 is among its players.
  return has(row.friendly) || has(row.enemy);
}

void update_local_match_row(const std::filesystem::path& store_path, const std::string& status, uint64_t match_id,
                            uint64_t checked_at, LocalMatchList& list, HistoryEventSink& sink, uint32_t account_id) {
  change_and_publish(list, store_path, sink, [&](Rows& rows) {
    if (auto* row = find_row(rows, match_id)) relabel(*row, status, checked_at, account_id);
    return true;
  });
}

void update_local_match_row(const std::filesystem::path& store_path, std::string&& status, uint64_t match_id,
                            uint64_t checked_at, LocalMatchList& list, HistoryEventSink& sink, uint32_t account_id) {
  // The named local is an lvalue, so the call below picks the const reference overload instead of
  // calling this one again.
  const std::string owned = std::move(status);
  update_local_match_row(store_path, owned, match_id, checked_at, list, sink, account_id);
}

void upsert_pending_match_row(const std::string& status, LocalMatchList& list, const std::filesystem::path& store_path,
                              const std::filesystem::path& archive_path, HistoryEventSink& sink, uint64_t match_id,
                              uint64_t time, uint32_t account_id) {
  // The archive is read before the lock is taken; a stored row makes it unused.
  const std::vector<ArchivedRoster> archive = read_roster_archive(archive_path);
  change_and_publish(list, store_path, sink, [&](Rows& rows) {
    if (auto* row = find_row(rows, match_id)) {
      relabel(*row, status, time, account_id);
      return true;
    }
    std::optional<LocalMatchSnapshot> built = row_from_archive(archive, match_id, status, time, account_id);
    // False here means that nothing is saved or reported for an unknown match.
    if (!built) return false;
    upsert_local_match(rows, std::move(*built));
    return true;
  });
}

KnownPlayerNames local_roster_names(LocalMatchList& list, uint64_t match_id) {
  return list.with_lock([&](Rows& rows) {
    KnownPlayerNames names;
    const LocalMatchSnapshot* row = find_row(rows, match_id);
    if (!row) return names;
    // Players with no account or a blank name are passed over, so a blank never replaces a name
    // already recorded for that account.
    for (const auto* side : {&row->friendly, &row->enemy})
      for (const auto& p : *side)
        if (p.account_id.value_or(0) != 0 && !trim_white_space(p.name).empty()) names[*p.account_id] = p.name;
    return names;
  });
}

void prune_indexed_local_matches(LocalMatchList& list, const std::filesystem::path& store_path,
                                 const LocalProfileSummary& profile, HistoryEventSink& sink) {
  if (profile.all_matches.empty()) return;
  std::unordered_set<uint64_t> ids;
  for (const auto& e : profile.all_matches) ids.insert(e.match_id);
  change_and_publish(list, store_path, sink, [&](Rows& rows) {
    const size_t before = rows.size();
    std::erase_if(rows, [&](const auto& r) { return !local_row_not_in_history(profile.account_id, ids, r); });
    // Rows are only erased here, never edited, so a changed size is a full test for a change.
    return rows.size() != before;
  });
}

bool handle_match_not_found(const ServiceFailure& failure, bool enabled, const std::filesystem::path& store_path,
                            uint64_t match_id, LocalMatchList& list, HistoryEventSink& sink) {
  if (!enabled || !is_not_found(failure)) return false;
  bool removed = false;
  change_and_publish(list, store_path, sink, [&](Rows& rows) {
    const LocalMatchSnapshot* row = find_row(rows, match_id);
    // The row is tested and removed under one lock, after the answer came in: a row that gained
    // data while the request ran is kept.
    removed = row && is_row_without_data(*row) && remove_local_match(rows, match_id);
    return removed;
  });
  return removed;
}

// The reference parameters are not copied into the coroutine, so the store path, environment,
// profile and list must outlive it.
asio::awaitable<void> refresh_match_detail(const std::filesystem::path& store_path, const HistoryTaskEnv& env,
                                           const LocalProfileSummary& profile,
                                           std::shared_ptr<const HeroNameMap> hero_names,
                                           std::shared_ptr<const ItemCatalog> items, LocalMatchList& list,
                                           uint32_t account_id) {
  // Ids are copied out so that the lock is not held while the requests below are awaited.
  const std::vector<uint64_t> ids = list.with_lock([](Rows& rows) {
    std::vector<uint64_t> out;
    for (const auto& r : rows)
      if (!r.is_active_live && is_row_without_data(r)) out.push_back(r.match_id);
    return out;
  });
  uint64_t newest = 0;
  for (const auto& e : profile.all_matches) newest = std::max(newest, e.match_id);
  for (uint64_t id : ids) {
    // With a newest history id of 500, row 480 is asked for, while 500 and 510 are skipped. An
    // empty history leaves newest at 0 and skips all rows.
    if (newest <= id) continue;
    ServiceResult<LogWatcherState> got = co_await env.calls.fetch_api_match_detail(
        *env.api, id, heroes_or_empty(hero_names), items_or_empty(items), account_id);
    // Of the answer, just a failure is used here; a returned view changes no row.
    if (!got) (void)handle_match_not_found(got.error(), true, store_path, id, list, *env.sink);
  }
}

std::string format_clock_hhmm(const std::tm& local) {
  std::array<char, 16> buf{};
  const size_t n = std::strftime(buf.data(), buf.size(), "%H:%M", &local);
  return std::string(buf.data(), n);
}

std::string waiting_status_text(ApiCooldown& cooldown, uint64_t now, const platform::LocalTime& zone) {
  // The offset is added first and gmtime_r then splits the shifted value, so the process's own
  // time zone plays no part. With now = 0 and an offset of 3600 the clock reads 01:00.
  const int64_t local_seconds = static_cast<int64_t>(now) + zone.utc_offset_seconds(now);
  const std::time_t t = static_cast<std::time_t>(local_seconds);
  std::tm local{};
  gmtime_r(&t, &local);
  const std::string clock = format_clock_hhmm(local);
  if (auto left = api_cooldown_remaining(cooldown))
    return fmt::format("API cooldown ({}) \u00b7 checked {}", format_wait_duration(*left), clock);
  return fmt::format("Waiting on Valve \u00b7 checked {}", clock);
}

}  // namespace vv
