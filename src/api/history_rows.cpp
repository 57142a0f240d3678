/*
 * Gives history rows their extra columns in two stages: rows on disk are read first, then the
 * missing ones are requested in pages by game mode and completed as answers arrive.
 * build_history_rows runs one loop over a TaskSet; roster pages and name batches both come back
 * through it as RowsArrival, and a page that comes can spawn name batches into the same set.
 * HistoryRowsWork carries the fetched matches and the state of the names from one arrival to the
 * next. A match is settled, which decides whether its row is saved or held, once none of its
 * players' names is pending.
 */
#include "src/api/history_rows.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <span>
#include <system_error>
#include <unordered_set>

#include <fmt/format.h>

#include "src/api/api_errors.h"
#include "src/api/api_request.h"
#include "src/api/detail_names.h"
#include "src/core/text.h"
#include "src/records/json/cache_file.h"
#include "src/records/match_history_entry.h"
#include "src/runtime/async_tools.h"

namespace vv {
namespace {

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

void make_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);  // a failure shows at the write
}

}  // namespace

std::filesystem::path steam_names_cache_path(const std::filesystem::path& cache_dir) {
  return cache_dir / "players" / "steam_names_v1.json";
}
std::filesystem::path row_extra_cache_path(const std::filesystem::path& cache_dir, uint64_t match_id,
                                           uint32_t account_id) {
  return cache_dir / "matches" / match_row_extra_file_name(match_id, account_id);
}
std::filesystem::path items_cache_path(const std::filesystem::path& cache_dir, uint64_t match_id, uint32_t account_id) {
  return cache_dir / "matches" / fmt::format("items_v1_{}_{}.json", match_id, account_id);
}

// The first test that fits wins, so the order matters: game mode "normal" with match mode "ranked"
// gives RANKED, and "private_bot" gives CUSTOM rather than BOT. Only the game mode is searched for
// "street" and "brawl".
std::optional<std::string> mode_label(std::string_view game_mode, std::string_view match_mode) {
  const std::string_view g_trim = trim_white_space(game_mode), m_trim = trim_white_space(match_mode);
  const std::string g = ascii_lower(g_trim), m = ascii_lower(m_trim);
  if (contains(g, "street") || contains(g, "brawl")) return "STREET BRAWL";
  if (contains(g, "hero") || contains(m, "hero")) return "HERO LABS";
  if (contains(g, "custom") || contains(m, "custom") || contains(g, "private") || contains(m, "private"))
    return "CUSTOM";
  if (contains(g, "bot") || contains(m, "bot") || contains(g, "coop") || contains(m, "practice")) return "BOT";
  if (m == "ranked" || g == "ranked") return "RANKED";
  if (g == "normal" || m == "unranked" || g == "standard") return "STANDARD";
  // Modes without a label of their own are shown as they are, the match mode before the game mode.
  // An empty text or "invalid" counts as no mode.
  if (!m.empty() && m != "invalid") return ascii_upper(m_trim);
  if (!g.empty() && g != "invalid") return ascii_upper(g_trim);
  return std::nullopt;
}

std::unordered_map<uint64_t, int32_t> history_game_modes(const std::filesystem::path& cache_dir, uint32_t account_id) {
  std::unordered_map<uint64_t, int32_t> modes;
  auto rows = json::read_cache_file<std::vector<MatchHistoryEntry>>(cache_dir / "players" /
                                                                    history_cache_file_name(account_id));
  // A missing or unreadable history file gives an empty table, and metadata_batches_by_mode then
  // treats each match as a normal one. Of a match listed twice, the first entry counts.
  if (rows)
    for (const MatchHistoryEntry& e : *rows) modes.emplace(e.match_id, e.game_mode);
  return modes;
}

std::string_view bulk_game_mode(int32_t game_mode) {
  switch (game_mode) {
    case 4: return "street_brawl";
    case 5: return "explore_nyc";
    default: return "";
  }
}

std::map<std::string, std::vector<uint64_t>> metadata_batches_by_mode(
    std::span<const uint64_t> match_ids, const std::unordered_map<uint64_t, int32_t>& game_modes) {
  std::map<std::string, std::vector<uint64_t>> out;
  for (uint64_t id : match_ids) {
    auto it = game_modes.find(id);
    // A match absent from the table is taken as mode 1, which gives the empty key like every value
    // but 4 and 5. Ids 10, 11 and 12 with only 11 at mode 4 give "" with 10 and 12, and
    // "street_brawl" with 11.
    out[std::string(bulk_game_mode(it != game_modes.end() ? it->second : 1))].push_back(id);
  }
  return out;
}

std::string bulk_items_url(std::string_view base, std::span<const uint64_t> match_ids, std::string_view mode) {
  std::string url = fmt::format("{}/v1/matches/metadata?match_ids={}&include_player_items=true", base, join_ids(match_ids));
  if (!mode.empty()) url += fmt::format("&game_mode={}", mode);
  return url;
}

std::optional<MatchRowExtra> row_from_items_meta(const MatchItemsMeta& match, uint32_t account_id,
                                                 const PlayerNameCache& names, const ItemCatalog& items) {
  auto user = std::find_if(match.players.begin(), match.players.end(),
                           [&](const MatchItemsPlayer& p) { return p.account_id == account_id; });
  if (user == match.players.end()) return std::nullopt;
  MatchRowExtra row;
  row.end_items = collect_purchased_upgrades(user->items, items);

  std::vector<const MatchItemsPlayer*> by_slot;
  by_slot.reserve(match.players.size());
  for (const MatchItemsPlayer& p : match.players) by_slot.push_back(&p);
  std::stable_sort(by_slot.begin(), by_slot.end(),
                   [](const MatchItemsPlayer* a, const MatchItemsPlayer* b) { return a->player_slot < b->player_slot; });
  for (const MatchItemsPlayer* p : by_slot) {
    // Sides are relative to the user, whose own entry goes on the friendly side and counts towards
    // its limit. As the players come in slot order, a side that is too long keeps its lowest
    // slots.
    auto& side = p->team == user->team ? row.friendly : row.enemy;
    if (side.size() >= kRosterSideLimit) continue;
    // A name not known stays empty ("—" in the views): the row is not kept on disk then.
    auto cached = names.find(p->account_id);
    std::string name = cached != names.end() ? cached->second : std::string();
    side.push_back(MatchRosterPlayer{p->account_id, p->hero_id, static_cast<uint8_t>(p->team ? 1 : 0), p->player_slot,
                                     std::move(name)});
  }
  row.mode_label = mode_label(match.game_mode.value_or(""), match.match_mode.value_or(""));
  return row;
}

std::vector<uint32_t> unnamed_player_accounts(std::span<const MatchItemsMeta> matches, const PlayerNameCache& names) {
  std::vector<uint32_t> ids;
  for (const MatchItemsMeta& m : matches) {
    for (const MatchItemsPlayer& p : m.players) {
      if (p.account_id == 0) continue;
      auto cached = names.find(p.account_id);
      if (cached != names.end() && !cached->second.empty()) continue;
      ids.push_back(p.account_id);
    }
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// End items are worked out afresh from the kept purchases, so this can be repeated with each newer
// list. An empty result means the list knew every purchase; the row is then fit to save if
// names_whole is set too.
std::vector<uint32_t> fill_held_row_items(HeldHistoryRow& held, const ItemCatalog& items) {
  held.row.end_items = collect_purchased_upgrades(held.purchases, items);
  return unlisted_purchases(held.purchases, items);
}

void save_history_row(const std::filesystem::path& cache_dir, uint64_t match_id, uint32_t account_id,
                      const MatchRowExtra& row) {
  const auto path = row_extra_cache_path(cache_dir, match_id, account_id);
  make_folder(path.parent_path());
  (void)save_match_row_extra(path, row);
}

// What one request of the rows brought: a roster page (its number from 1) or a batch of names.
struct RowsArrival {
  size_t page = 0;  // 0: names
  std::string url;
  std::chrono::milliseconds head_limit{0};  // how long its answer was waited for to begin
  std::vector<uint64_t> asked_matches;
  std::vector<uint32_t> asked_accounts;
  // Both start as failures, so the one this arrival did not ask for cannot be taken for an empty
  // success; page tells which of the two to read.
  ServiceResult<std::vector<MatchItemsMeta>> matches = fail(ServiceFailure{});
  ServiceResult<std::vector<PlayerSteamInfo>> names = fail(ServiceFailure{});
};

namespace {

ServiceFailure thrown(std::exception_ptr e) {
  ServiceFailure f;
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    f.technical = ex.what();
  } catch (...) {
    f.technical = "the request failed";
  }
  return f;
}

// The limit is read before the request starts, so the arrival records the one in force at that
// time. A thrown error becomes the page's failure, and the arrival still carries the page number
// and match ids the loop needs to account for it.
asio::awaitable<RowsArrival> roster_page(ApiContext& ctx, size_t page, std::vector<uint64_t> ids, std::string url) {
  RowsArrival a;
  a.page = page;
  a.asked_matches = std::move(ids);
  a.url = url;
  a.head_limit = request_head_limits(ctx, url).now;
  try {
    a.matches = co_await get_json_entries<MatchItemsMeta>(ctx, std::move(url));
  } catch (...) {
    a.matches = fail(thrown(std::current_exception()));
  }
  co_return a;
}

// The accounts travel back with the arrival whatever the outcome, because the loop must take them
// off names_pending; a match with an account left there would not be settled.
asio::awaitable<RowsArrival> names_batch(ApiContext& ctx, std::vector<uint32_t> accounts, std::string url) {
  RowsArrival a;
  a.asked_accounts = std::move(accounts);
  a.url = url;
  a.head_limit = request_head_limits(ctx, url).now;
  try {
    const size_t asked = a.asked_accounts.size();
    a.names = none_of_the_players(url, asked, co_await get_json_entries<PlayerSteamInfo>(ctx, url));
  } catch (...) {
    a.names = fail(thrown(std::current_exception()));
  }
  co_return a;
}

// Rounds up, so a short wait does not read as none: 1 ms gives 1, 1500 ms gives 2. Negative values
// give 0 and oversized ones the largest uint32_t.
uint32_t whole_seconds(std::chrono::milliseconds d) {
  return static_cast<uint32_t>(std::clamp<int64_t>(std::chrono::ceil<std::chrono::seconds>(d).count(), 0, UINT32_MAX));
}

// How long asks of these URLs wait for their answers to begin, when that is longer than their
// routes' own limit (a service heard to be slow); 0 when it is not.
uint32_t slow_wait_s(ApiContext& ctx, std::initializer_list<std::string_view> urls) {
  std::chrono::milliseconds longest{0};
  for (std::string_view url : urls) {
    const HeadLimits h = request_head_limits(ctx, url);
    if (h.now > h.base) longest = std::max(longest, h.now);
  }
  return whole_seconds(longest);
}

// A request of the rows that gave no answer: given up, with the head limit that ran out when its
// answer never began, and how long the next ask waits.
void given_up(HistoryRowsProgress& progress, ApiContext& ctx, const RowsArrival& a, const ServiceFailure& failure,
              HistoryRowsAnswer& answer, bool& other_failure) {
  // other_failure belongs to the caller and stays set once set, so line_down holds only while
  // every failure so far was the line's. A line failure, another kind, then a line failure give
  // true, false, false.
  if (!line_failed(failure)) other_failure = true;
  answer.line_down = !other_failure;
  if (a.page != 0) progress.pages_given_up.push_back(static_cast<uint16_t>(a.page));
  else progress.names_given_up = true;
  if (failure.kind == FailureKind::TimedOut && !failure.answered)
    progress.given_up_after_s = std::max(progress.given_up_after_s, whole_seconds(a.head_limit));
  // Looked up anew instead of taken from a.head_limit, since the limit for the next ask can differ
  // from the one this request began with.
  progress.next_waits_s = std::max(progress.next_waits_s, whole_seconds(request_head_limits(ctx, a.url).now));
}

const MatchItemsPlayer* user_in(const MatchItemsMeta& m, uint32_t account_id) {
  for (const MatchItemsPlayer& p : m.players)
    if (p.account_id == account_id) return &p;
  return nullptr;
}

}  // namespace

// The state of one build_history_rows while its answers come: touched by that coroutine alone.
struct HistoryRowsWork {
  HistoryRowsWork(ApiContext& c, uint32_t account, const ItemCatalog& catalog)
      : ctx(c), account_id(account), items(catalog) {}

  ApiContext& ctx;
  uint32_t account_id = 0;
  const ItemCatalog& items;
  PlayerNameCache names;
  bool names_changed = false;
  std::vector<MatchItemsMeta> fetched;  // in the order they came
  // Grows in step with `fetched`: the same index means the same match in both.
  std::vector<bool> settled;            // of `fetched`
  // An account is pending from its ask until its batch comes back, and failed from then on if that
  // batch failed. ask_names skips both, so a player shared by two pages is not asked twice at
  // once, nor again after a failure.
  std::unordered_set<uint32_t> names_pending, names_failed;
  size_t name_asks = 0;

  void ask_names(TaskSet<RowsArrival>& tasks, std::span<const MatchItemsMeta> page) {
    std::vector<uint32_t> wanted;
    for (uint32_t a : unnamed_player_accounts(page, names))
      if (!names_pending.contains(a) && !names_failed.contains(a)) wanted.push_back(a);
    for (size_t at = 0; at < wanted.size(); at += kSteamNameBatch) {
      std::vector<uint32_t> batch(wanted.begin() + static_cast<ptrdiff_t>(at),
                                  wanted.begin() + static_cast<ptrdiff_t>(std::min(at + kSteamNameBatch, wanted.size())));
      // Marked pending before the task is spawned, so the settling pass that follows already sees
      // these names as awaited.
      names_pending.insert(batch.begin(), batch.end());
      ++name_asks;
      // Built in a statement of its own because the batch is moved in the call below, and the
      // order in which call arguments are evaluated is not fixed.
      std::string url = fmt::format("{}/v1/players/steam?account_ids={}", ctx.endpoints.community_api, join_ids(batch));
      tasks.spawn(names_batch(ctx, std::move(batch), std::move(url)));
    }
  }

  // A fetched match whose names are all in (or failed): its row is whole or held, and saved when
  // whole.
  void settle(size_t i, HistoryRowsAnswer& answer) {
    const MatchItemsMeta& m = fetched[i];
    // Set before the row is built, so a match the user did not play in is settled too and is not
    // tried again at each arrival.
    settled[i] = true;
    auto row = row_from_items_meta(m, account_id, names, items);
    if (!row) return;
    const bool names_missing = std::any_of(m.players.begin(), m.players.end(),
                                           [&](const MatchItemsPlayer& p) { return names_failed.contains(p.account_id); });
    if (names_missing) answer.unanswered.push_back(m.match_id);
    const MatchItemsPlayer* user = user_in(m, account_id);
    std::vector<RawMatchItemPurchase> purchases = user ? user->items : std::vector<RawMatchItemPurchase>{};
    // A row with unlisted purchases is held whether or not its names came. One that lacks only
    // names is neither held nor saved: it stays in the answer's rows and its match is listed as
    // unanswered. Only a row lacking neither reaches the disk.
    if (items.empty() || !unlisted_purchases(purchases, items).empty())
      answer.held.insert_or_assign(m.match_id, HeldHistoryRow{*row, std::move(purchases), !names_missing});
    else if (!names_missing)
      save_history_row(ctx.cache_dir, m.match_id, account_id, *row);
  }

  bool waits_for_names(const MatchItemsMeta& m) const {
    return std::any_of(m.players.begin(), m.players.end(),
                       [&](const MatchItemsPlayer& p) { return names_pending.contains(p.account_id); });
  }
};

// ctx and items are used by reference across every suspension, so the caller must keep both alive
// until the answer is complete.
asio::awaitable<HistoryRowsAnswer> build_history_rows(std::vector<uint64_t> match_ids, uint32_t account_id,
                                                      ApiContext& ctx, const ItemCatalog& items,
                                                      HistoryRowsSink on_rows) {
  HistoryRowsAnswer answer;
  HistoryRowMap& rows = answer.rows;
  if (match_ids.empty()) co_return answer;

  std::vector<uint64_t> missing;
  for (uint64_t id : match_ids) {
    if (auto row = deserialize_match_row_extra(row_extra_cache_path(ctx.cache_dir, id, account_id)))
      rows.insert_or_assign(id, std::move(*row));
    else
      missing.push_back(id);
  }
  // With every row on disk the work ends here: nothing is requested and on_rows is not called.
  if (missing.empty()) co_return answer;

  HistoryRowsWork work(ctx, account_id, items);
  const auto names_path = steam_names_cache_path(ctx.cache_dir);
  if (auto cached = json::read_cache_file<PlayerNameCache>(names_path)) work.names = std::move(*cached);

  std::vector<std::pair<std::string, std::vector<uint64_t>>> pages;
  // Pages are cut within one mode: 23 normal matches and 4 of street brawl give pages of 10, 10, 3
  // and 4. The normal ones come first, as the empty key sorts before the others.
  for (const auto& [mode, ids] : metadata_batches_by_mode(missing, history_game_modes(ctx.cache_dir, account_id)))
    for (size_t at = 0; at < ids.size(); at += kMetadataBatch)
      pages.emplace_back(mode, std::vector<uint64_t>(ids.begin() + static_cast<ptrdiff_t>(at),
                                                     ids.begin() + static_cast<ptrdiff_t>(std::min(at + kMetadataBatch, ids.size()))));
  HistoryRowsProgress progress;
  progress.pages = static_cast<uint16_t>(std::min<size_t>(pages.size(), UINT16_MAX));
  for (uint16_t n = 1; n <= progress.pages; ++n) progress.pages_coming.push_back(n);
  std::vector<std::string> urls;
  for (const auto& [mode, ids] : pages) urls.push_back(bulk_items_url(ctx.endpoints.community_api, ids, mode));
  // This URL is not requested; it only serves to look up the wait limit of the names route.
  const std::string names_route = fmt::format("{}/v1/players/steam?account_ids={}", ctx.endpoints.community_api, account_id);
  for (const std::string& url : urls) progress.waits_s = std::max(progress.waits_s, slow_wait_s(ctx, {url, names_route}));
  if (on_rows) on_rows(rows, progress);

  TaskSet<RowsArrival> tasks(co_await asio::this_coro::executor);
  // Numbers start at 1 because page 0 marks a batch of names.
  for (size_t i = 0; i < pages.size(); ++i) tasks.spawn(roster_page(ctx, i + 1, pages[i].second, urls[i]));
  bool other_failure = false;  // a failure that was not the line's
  while (auto arrival = co_await tasks.next()) {
    if (!*arrival) continue;  // the tasks catch their own failures
    RowsArrival& a = **arrival;
    std::unordered_set<uint64_t> changed;
    if (a.page != 0) {
      std::erase(progress.pages_coming, static_cast<uint16_t>(a.page));
      if (a.matches) {
        // Must run before the loop below moves the matches out of the page, and before the
        // settling pass, which would otherwise find no names pending and settle these matches with
        // empty names.
        work.ask_names(tasks, *a.matches);
        for (MatchItemsMeta& m : *a.matches) {
          changed.insert(m.match_id);
          work.fetched.push_back(std::move(m));
          work.settled.push_back(false);
        }
        // At this point `changed` holds just the ids this page brought. If 10, 11 and 12 were
        // asked and 10 and 12 came, 11 goes to not_stored.
        for (uint64_t id : a.asked_matches)
          if (!changed.contains(id)) answer.not_stored.push_back(id);
      } else if (is_not_found(a.matches.error())) {  // 404 "No matches found": none stored yet
        answer.not_stored.insert(answer.not_stored.end(), a.asked_matches.begin(), a.asked_matches.end());
      } else {
        answer.unanswered.insert(answer.unanswered.end(), a.asked_matches.begin(), a.asked_matches.end());
        keep_longest_wait(answer.wait, a.matches.error().wait);
        given_up(progress, ctx, a, a.matches.error(), answer, other_failure);
      }
    } else {
      --work.name_asks;
      for (uint32_t id : a.asked_accounts) work.names_pending.erase(id);
      if (a.names) {
        for (const PlayerSteamInfo& s : *a.names) {
          if (s.personaname.empty()) continue;
          work.names.insert_or_assign(s.account_id, s.personaname);
          work.names_changed = true;
        }
      } else {
        // Makes settle list the matches of these players as unanswered.
        work.names_failed.insert(a.asked_accounts.begin(), a.asked_accounts.end());
        keep_longest_wait(answer.wait, a.names.error().wait);
        given_up(progress, ctx, a, a.names.error(), answer, other_failure);
      }
      // All fetched matches are searched, not only those of the page that caused the ask, because
      // a name shared between pages is requested once for both.
      const std::unordered_set<uint32_t> asked(a.asked_accounts.begin(), a.asked_accounts.end());
      for (const MatchItemsMeta& m : work.fetched)
        if (std::any_of(m.players.begin(), m.players.end(), [&](const MatchItemsPlayer& p) { return asked.contains(p.account_id); }))
          changed.insert(m.match_id);
    }
    progress.names_coming = work.name_asks > 0;
    // Every unsettled match is looked at, since one arrival can complete matches of several pages.
    // A match whose names were all cached is settled as soon as its page comes.
    for (size_t i = 0; i < work.fetched.size(); ++i)
      if (!work.settled[i] && !work.waits_for_names(work.fetched[i])) work.settle(i, answer);

    // Rows are rebuilt with the names known so far, so a match can be told first with empty names
    // and again when a batch comes, the later row replacing the earlier in `rows`.
    HistoryRowMap told;
    for (const MatchItemsMeta& m : work.fetched) {
      if (!changed.contains(m.match_id)) continue;
      auto row = row_from_items_meta(m, account_id, work.names, items);
      if (!row) continue;
      told.insert_or_assign(m.match_id, *row);
      rows.insert_or_assign(m.match_id, std::move(*row));
    }
    if (on_rows) on_rows(told, progress);
  }

  if (progress.given_up()) {
    answer.ended = progress;
    answer.ended.pages_coming.clear();
    answer.ended.names_coming = false;
  }
  // Names that came are kept even if other batches failed, so the next build has fewer to ask for.
  if (work.names_changed) {
    make_folder(names_path.parent_path());
    (void)json::write_cache_file(names_path, work.names);  // a failed cache write is not reported
  }
  // Takes in all players of the fetched matches, including those past the roster limit; rows read
  // from disk add nothing here. Hero 0 is left out.
  for (const MatchItemsMeta& m : work.fetched)
    for (const MatchItemsPlayer& p : m.players)
      if (p.hero_id != 0) answer.heroes.push_back(p.hero_id);
  std::sort(answer.heroes.begin(), answer.heroes.end());
  answer.heroes.erase(std::unique(answer.heroes.begin(), answer.heroes.end()), answer.heroes.end());

  // Last resort for matches still without a row: a file holding only the item ids gives a row with
  // end items but no rosters or mode. It runs after the loop so that it cannot displace a fetched
  // row. These rows are not passed to on_rows, and their matches stay listed in unanswered or
  // not_stored.
  for (uint64_t id : missing) {
    if (rows.contains(id)) continue;
    auto ids = json::read_cache_file<std::vector<uint32_t>>(items_cache_path(ctx.cache_dir, id, account_id));
    if (!ids) continue;
    MatchRowExtra row;
    row.end_items = std::move(*ids);
    rows.insert_or_assign(id, std::move(row));
  }
  co_return answer;
}

}  // namespace vv
