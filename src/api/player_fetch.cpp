#include "src/api/player_fetch.h"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <system_error>
#include <unordered_set>

#include <fmt/format.h>

#include "src/api/api_errors.h"
#include "src/api/api_request.h"
#include "src/net/url.h"
#include "src/core/text.h"
#include "src/core/atomic_file.h"
#include "src/records/json/cache_file.h"

namespace vv {
namespace {

constexpr auto kHistoryCacheAge = std::chrono::seconds(600);
constexpr auto kPrivacyCacheAge = std::chrono::seconds(86'400);
constexpr uint64_t kPrivacyBodyCap = 1024 * 1024;

// True when the file's modification time is readable, not in the future and younger than `max_age`.
bool is_fresh(const std::filesystem::path& path, std::chrono::seconds max_age) {
  std::error_code ec;
  const auto written = std::filesystem::last_write_time(path, ec);
  if (ec) return false;
  const auto now = std::filesystem::file_time_type::clock::now();
  if (written > now) return false;
  return now - written < max_age;
}

void write_cache_text(const std::filesystem::path& path, std::string_view text) {
  (void)write_file_atomic(path, text);  // a failed cache write is not reported
}

std::string_view trim_space(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

SteamVisibility visibility_from_word(std::string_view w) {
  if (w == "public") return SteamVisibility::Public;
  if (w == "friendsonly") return SteamVisibility::FriendsOnly;
  if (w == "private") return SteamVisibility::Private;
  return SteamVisibility::Unknown;
}

std::string_view visibility_word(SteamVisibility v) {
  switch (v) {
    case SteamVisibility::Public: return "public";
    case SteamVisibility::FriendsOnly: return "friendsonly";
    case SteamVisibility::Private: return "private";
    case SteamVisibility::Unknown: break;
  }
  return {};
}

}  // namespace

std::filesystem::path history_cache_path(const std::filesystem::path& cache_dir, uint32_t account_id) {
  return cache_dir / "players" / fmt::format("history_v2_{}.json", account_id);
}
std::filesystem::path privacy_cache_path(const std::filesystem::path& cache_dir, uint64_t steam_id64) {
  return cache_dir / "players" / fmt::format("privacy_{}.txt", steam_id64);
}
std::filesystem::path profile_summary_path(const std::filesystem::path& cache_dir, uint32_t account_id) {
  return cache_dir / "players" / fmt::format("profile_v1_{}.json", account_id);
}

void sort_history_newest_first(std::vector<MatchHistoryEntry>& rows) {
  std::stable_sort(rows.begin(), rows.end(),
                   [](const MatchHistoryEntry& a, const MatchHistoryEntry& b) { return a.start_time > b.start_time; });
}

std::string kept_history_text(const ServiceFailure& refresh_error) {
  return player_error_text("your match history", refresh_error, "Showing the matches saved before.");
}

std::filesystem::path history_steam_ask_path(const std::filesystem::path& cache_dir, uint32_t account_id) {
  return cache_dir / "players" / fmt::format("history_asked_v1_{}.txt", account_id);
}

namespace {

using HistoryRows = ServiceResult<std::vector<MatchHistoryEntry>>;

int64_t unix_seconds(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// True when the player's own history last reached Steam at least an hour ago: by the wall
// clock's time kept on disk (across starts; an ask time in the future does not count, so that a
// clock set back does not lock the refresh out), and in this run by the monotonic clock.
bool steam_ask_allowed(ApiContext& ctx, uint32_t account_id) {
  {
    std::lock_guard lock(ctx.own_history_mutex);
    const auto it = ctx.own_history_asked.find(account_id);
    if (it != ctx.own_history_asked.end() && ctx.cooldown.now() - it->second < kOwnHistorySteamInterval) return false;
  }
  auto text = json::read_utf8_file(history_steam_ask_path(ctx.cache_dir, account_id));
  if (!text) return true;
  const auto asked = parse_unsigned_decimal(trim_space(*text));
  if (!asked) return true;
  const int64_t now = unix_seconds(ctx.system_now());
  const int64_t then = static_cast<int64_t>(*asked);
  return then > now || now - then >= std::chrono::duration_cast<std::chrono::seconds>(kOwnHistorySteamInterval).count();
}

// Notes the ask now; gives this run's earlier one, for an ask that never left to put back.
std::optional<ApiCooldown::Clock::time_point> note_steam_ask(ApiContext& ctx, uint32_t account_id) {
  const auto path = history_steam_ask_path(ctx.cache_dir, account_id);
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  write_cache_text(path, std::to_string(unix_seconds(ctx.system_now())));
  std::lock_guard lock(ctx.own_history_mutex);
  auto& at = ctx.own_history_asked;
  const auto it = at.find(account_id);
  std::optional<ApiCooldown::Clock::time_point> before;
  if (it != at.end()) before = it->second;
  at.insert_or_assign(account_id, ctx.cooldown.now());
  return before;
}

void unnote_steam_ask(ApiContext& ctx, uint32_t account_id, std::optional<ApiCooldown::Clock::time_point> before) {
  std::lock_guard lock(ctx.own_history_mutex);
  if (before) ctx.own_history_asked.insert_or_assign(account_id, *before);
  else ctx.own_history_asked.erase(account_id);
}

// The account's saved rows as found, newest first; a file that did not read whole is set aside
// at once (json::read_saved_list), its rows that still read kept, and the player is told.
struct SavedHistory {
  std::optional<std::vector<MatchHistoryEntry>> rows;
  bool fresh = false;     // young enough to stand for an answer
  bool blocked = false;   // a damaged file that could not be set aside: nothing is written over it
  std::optional<std::string> notice;
  bool has_rows() const { return rows && !rows->empty(); }
};

SavedHistory saved_history(ApiContext& ctx, const std::filesystem::path& path) {
  SavedHistory out;
  const bool young = is_fresh(path, kHistoryCacheAge);
  json::SavedList<MatchHistoryEntry> saved = json::read_saved_list<MatchHistoryEntry>(
      path, static_cast<uint64_t>(std::max<int64_t>(unix_seconds(ctx.system_now()), 0)), &read_match_history,
      &recover_match_history,
      [](const std::vector<MatchHistoryEntry>& rows) { return serialize_match_history_entry(std::span(rows)); });
  out.rows = std::move(saved.rows);
  if (out.rows) sort_history_newest_first(*out.rows);
  out.fresh = young && !saved.damaged && out.rows.has_value();
  out.blocked = saved.blocked;
  if (saved.damaged) {
    const size_t n = out.rows ? out.rows->size() : 0;
    out.notice = damaged_copy_text("your saved match history", kept_words(n, "match", "matches"), saved.kept_as,
                                   saved.aside_error, "It is asked again from the community API.", saved.faults);
    log_api_failure(*out.notice);
  }
  return out;
}

// A good answer, sorted and written to the cache (unless a damaged file still lies there).
HistoryRows keep_answer(const std::filesystem::path& path, const SavedHistory& saved, HistoryRows got) {
  if (!got) return got;
  sort_history_newest_first(*got);
  if (saved.blocked) return got;
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  write_cache_text(path, serialize_match_history_entry(std::span<const MatchHistoryEntry>(*got)));
  return got;
}

// The stored form's answer, kept: it holds only the matches the API has stored, so the saved
// rows newer than its newest (ones Steam listed that the API has not stored yet, kept from the
// last plain answer) stay in front of it. The next plain answer replaces them.
HistoryRows keep_stored_answer(const std::filesystem::path& path, const SavedHistory& saved, HistoryRows got) {
  if (!got) return got;
  if (saved.rows) {
    uint64_t newest = 0;
    std::unordered_set<uint64_t> ids;
    for (const MatchHistoryEntry& e : *got) {
      newest = std::max(newest, e.start_time);
      ids.insert(e.match_id);
    }
    for (const MatchHistoryEntry& e : *saved.rows)
      if (e.start_time > newest && !ids.contains(e.match_id)) got->push_back(e);
  }
  return keep_answer(path, saved, std::move(got));
}

// An answer with no row where rows are saved: the service lost them for a while (a failed Steam
// call behind the route, a store being rebuilt); the saved rows stand and the answer is said.
bool empty_over_saved(const HistoryRows& got, const SavedHistory& saved) {
  return got && got->empty() && saved.has_rows();
}

ServiceFailure closed_permits(std::string_view why) {
  ServiceFailure f;
  f.technical = fmt::format("Semaphore closed: {}", why);
  return f;
}

std::string history_url(const ApiContext& ctx, uint32_t account_id) {
  return fmt::format("{}/v1/players/{}/match-history", ctx.endpoints.community_api, account_id);
}

}  // namespace

asio::awaitable<HistoryFetch> fetch_match_history(ApiContext& ctx, uint32_t account_id, bool force_refetch) {
  const auto path = history_cache_path(ctx.cache_dir, account_id);
  HistoryFetch out;
  const SavedHistory saved = saved_history(ctx, path);
  out.notice = saved.notice;
  if (!force_refetch && saved.fresh) {
    out.rows = *saved.rows;
    out.from_cache = true;
    co_return out;
  }
  Result<SemaphorePermit> permit = co_await ctx.history_permits.acquire();
  if (!permit) {
    out.rows = fail(closed_permits(permit.error()));
    co_return out;
  }

  const std::string plain = history_url(ctx, account_id);
  if (steam_ask_allowed(ctx, account_id)) {
    // The API counts the request whatever it answers: noted before it goes, so that no second
    // ask starts meanwhile; one that never left (no connection was made) is not counted.
    const auto stamp_path = history_steam_ask_path(ctx.cache_dir, account_id);
    const auto stamp_before = json::read_utf8_file(stamp_path);
    const auto asked_before = note_steam_ask(ctx, account_id);
    // The plain form: Steam's newest page merged with the stored history. force_refetch would
    // walk the whole history under a stricter limit (once an hour) for rows this view never shows.
    HistoryRows got = co_await get_json_entries<MatchHistoryEntry>(ctx, plain);
    if (!got && !got.error().request_sent) {
      std::error_code ec;
      if (stamp_before) write_cache_text(stamp_path, *stamp_before);
      else std::filesystem::remove(stamp_path, ec);
      unnote_steam_ask(ctx, account_id, asked_before);
    }
    if (empty_over_saved(got, saved)) {
      out.refresh_error = empty_answer_failure(plain, "the saved rows are kept");
    } else if (got) {
      out.rows = keep_answer(path, saved, std::move(got));
      co_return out;
    } else {
      out.refresh_error = got.error();
    }
  }
  const std::string stored_url = plain + "?only_stored_history=true";
  HistoryRows stored = co_await get_json_entries<MatchHistoryEntry>(ctx, stored_url);
  if (empty_over_saved(stored, saved)) {
    if (!out.refresh_error) out.refresh_error = empty_answer_failure(stored_url, "the saved rows are kept");
  } else if (stored) {
    out.rows = keep_stored_answer(path, saved, std::move(stored));
    co_return out;
  } else if (!out.refresh_error) {
    out.refresh_error = stored.error();
  }
  if (saved.rows) {
    out.rows = *saved.rows;
    out.from_cache = true;
  } else {
    out.rows = fail(*out.refresh_error);
  }
  co_return out;
}

asio::awaitable<ServiceResult<std::vector<MatchHistoryEntry>>> fetch_stored_history(ApiContext& ctx,
                                                                                    uint32_t account_id) {
  const auto path = history_cache_path(ctx.cache_dir, account_id);
  const SavedHistory saved = saved_history(ctx, path);
  if (saved.fresh) co_return *saved.rows;
  Result<SemaphorePermit> permit = co_await ctx.history_permits.acquire();
  if (!permit) co_return fail(closed_permits(permit.error()));
  HistoryRows got =
      co_await get_json_entries<MatchHistoryEntry>(ctx, history_url(ctx, account_id) + "?only_stored_history=true");
  if (empty_over_saved(got, saved)) co_return *saved.rows;
  if (got) co_return keep_stored_answer(path, saved, std::move(got));
  if (saved.rows) co_return *saved.rows;
  co_return got;
}

asio::awaitable<std::pair<uint32_t, ServiceResult<std::vector<MatchHistoryEntry>>>> fetch_history_task(
    std::shared_ptr<ApiContext> ctx, uint32_t account_id) {
  co_return std::pair(account_id, co_await fetch_stored_history(*ctx, account_id));
}

SteamVisibility parse_privacy_state(std::string_view body) {
  std::string lower(body);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  constexpr std::string_view kOpen = "<privacystate>", kClose = "</privacystate>";
  const size_t open = lower.find(kOpen);
  if (open == std::string::npos) return SteamVisibility::Unknown;
  const size_t start = open + kOpen.size();
  const size_t close = lower.find(kClose, start);
  if (close == std::string::npos) return SteamVisibility::Unknown;
  return visibility_from_word(trim_space(std::string_view(lower).substr(start, close - start)));
}

asio::awaitable<ServiceResult<SteamVisibility>> fetch_steam_privacy(ApiContext& ctx, uint64_t steam_id64) {
  const auto path = privacy_cache_path(ctx.cache_dir, steam_id64);
  if (is_fresh(path, kPrivacyCacheAge)) {
    if (auto text = json::read_utf8_file(path)) {
      const SteamVisibility v = visibility_from_word(trim_space(*text));
      if (v != SteamVisibility::Unknown) co_return v;
    }
  }
  Result<SemaphorePermit> permit = co_await ctx.steam_profile_permits.acquire();
  if (!permit) co_return fail(closed_permits(permit.error()));

  const std::string url = fmt::format("{}/profiles/{}/?xml=1", ctx.endpoints.steam_community, steam_id64);
  const TransferLimits limits{.success_body_cap = kPrivacyBodyCap, .error_body_cap = kPrivacyBodyCap};
  TransferOutcome got = co_await transfer_get(ctx, url, limits);
  if (got.failure != TransferFailure::None || got.status < 200 || got.status > 299)
    co_return fail(service_failure(url, got));
  const SteamVisibility v = parse_privacy_state(got.body);
  if (v != SteamVisibility::Unknown) write_cache_text(path, visibility_word(v));
  co_return v;
}

}  // namespace vv
