// Sections:
//   Helpers
//   Cache paths and history order
//   Match history
//   Steam privacy
//   Profile summary

#include "src/api/player_fetch.h"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <system_error>

#include <fmt/format.h>

#include "src/api/api_errors.h"
#include "src/api/api_request.h"
#include "src/core/player_message.h"
#include "src/core/text.h"
#include "src/core/atomic_file.h"
#include "src/records/json/cache_file.h"

namespace vv {

// ---- Helpers ----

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

struct Tally {
  uint32_t games = 0, wins = 0, kills = 0, deaths = 0, assists = 0;
};

float win_rate(uint32_t wins, uint32_t games) {
  return static_cast<float>(wins) / static_cast<float>(std::max<uint32_t>(games, 1)) * 100.0f;
}
float kda(uint32_t kills, uint32_t assists, uint32_t deaths) {
  return static_cast<float>(static_cast<uint64_t>(kills) + assists) / static_cast<float>(std::max<uint32_t>(deaths, 1));
}

std::unordered_map<uint32_t, Tally> tally(std::span<const MatchHistoryEntry> rows) {
  std::unordered_map<uint32_t, Tally> out;
  for (const auto& r : rows) {
    Tally& t = out[r.hero_id];
    ++t.games;
    if (r.won()) ++t.wins;
    t.kills += r.player_kills;
    t.deaths += r.player_deaths;
    t.assists += r.player_assists;
  }
  return out;
}

std::string hero_name(const HeroNameMap& names, uint32_t id) {
  if (auto it = names.find(id); it != names.end()) return it->second;
  return fmt::format("Hero {}", id);
}

}  // namespace

// ---- Cache paths and history order ----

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

std::string kept_history_text(std::string_view refresh_error) {
  const std::string text = player_error_text("your match history", refresh_error);
  const PlayerMessage m = split_player_message(text);
  return join_player_message(fmt::format("{} Showing the matches saved before.", m.sentence), m.detail);
}

std::filesystem::path history_steam_ask_path(const std::filesystem::path& cache_dir, uint32_t account_id) {
  return cache_dir / "players" / fmt::format("history_asked_v1_{}.txt", account_id);
}

// ---- Match history ----

namespace {

using HistoryRows = Result<std::vector<MatchHistoryEntry>>;

int64_t unix_seconds(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// True when the player's own history last reached Steam at least an hour ago (or never, or at
// a time in the future: a clock set back must not lock the refresh out).
bool steam_ask_allowed(const ApiContext& ctx, uint32_t account_id) {
  auto text = json::read_utf8_file(history_steam_ask_path(ctx.cache_dir, account_id));
  if (!text) return true;
  const auto asked = parse_unsigned_decimal(trim_space(*text));
  if (!asked) return true;
  const int64_t now = unix_seconds(ctx.system_now());
  const int64_t then = static_cast<int64_t>(*asked);
  return then > now || now - then >= std::chrono::duration_cast<std::chrono::seconds>(kOwnHistorySteamInterval).count();
}

void note_steam_ask(const ApiContext& ctx, uint32_t account_id) {
  const auto path = history_steam_ask_path(ctx.cache_dir, account_id);
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  write_cache_text(path, std::to_string(unix_seconds(ctx.system_now())));
}

std::optional<std::vector<MatchHistoryEntry>> cached_history(const std::filesystem::path& path, bool fresh_only) {
  if (fresh_only && !is_fresh(path, kHistoryCacheAge)) return std::nullopt;
  auto cached = json::read_cache_file<std::vector<MatchHistoryEntry>>(path);
  if (!cached) return std::nullopt;
  sort_history_newest_first(*cached);
  return std::move(*cached);
}

// A good answer, sorted and written to the cache.
HistoryRows keep_answer(const std::filesystem::path& path, HistoryRows got) {
  if (!got) return got;
  sort_history_newest_first(*got);
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  write_cache_text(path, serialize_match_history_entry(std::span<const MatchHistoryEntry>(*got)));
  return got;
}

std::string history_url(const ApiContext& ctx, uint32_t account_id) {
  return fmt::format("{}/v1/players/{}/match-history", ctx.endpoints.community_api, account_id);
}

}  // namespace

asio::awaitable<HistoryFetch> fetch_match_history(ApiContext& ctx, uint32_t account_id, bool force_refetch) {
  const auto path = history_cache_path(ctx.cache_dir, account_id);
  HistoryFetch out;
  if (!force_refetch) {
    if (auto cached = cached_history(path, true)) {
      out.rows = std::move(*cached);
      co_return out;
    }
  }
  Result<SemaphorePermit> permit = co_await ctx.history_permits.acquire();
  if (!permit) {
    out.rows = fail(fmt::format("Semaphore closed: {}", permit.error()));
    co_return out;
  }

  const std::string plain = history_url(ctx, account_id);
  if (steam_ask_allowed(ctx, account_id)) {
    note_steam_ask(ctx, account_id);  // the API counts the request whatever it answers
    // The plain form: Steam's newest page merged with the stored history. force_refetch would
    // walk the whole history under a stricter limit (once an hour) for rows this view never shows.
    HistoryRows got = co_await get_json<std::vector<MatchHistoryEntry>>(ctx, plain);
    if (got) {
      out.rows = keep_answer(path, std::move(got));
      co_return out;
    }
    out.refresh_error = got.error();
  }
  HistoryRows stored = co_await get_json<std::vector<MatchHistoryEntry>>(ctx, plain + "?only_stored_history=true");
  if (stored) {
    out.rows = keep_answer(path, std::move(stored));
    co_return out;
  }
  if (!out.refresh_error) out.refresh_error = stored.error();
  if (auto cached = cached_history(path, false)) out.rows = std::move(*cached);
  else out.rows = fail(*out.refresh_error);
  co_return out;
}

asio::awaitable<Result<std::vector<MatchHistoryEntry>>> fetch_stored_history(ApiContext& ctx, uint32_t account_id) {
  const auto path = history_cache_path(ctx.cache_dir, account_id);
  if (auto cached = cached_history(path, true)) co_return std::move(*cached);
  Result<SemaphorePermit> permit = co_await ctx.history_permits.acquire();
  if (!permit) co_return fail(fmt::format("Semaphore closed: {}", permit.error()));
  HistoryRows got =
      co_await get_json<std::vector<MatchHistoryEntry>>(ctx, history_url(ctx, account_id) + "?only_stored_history=true");
  if (got) co_return keep_answer(path, std::move(got));
  if (auto cached = cached_history(path, false)) co_return std::move(*cached);
  co_return got;
}

asio::awaitable<std::pair<uint32_t, Result<std::vector<MatchHistoryEntry>>>> fetch_history_task(
    std::shared_ptr<ApiContext> ctx, uint32_t account_id) {
  auto result = co_await fetch_stored_history(*ctx, account_id);
  co_return std::pair<uint32_t, Result<std::vector<MatchHistoryEntry>>>(account_id, std::move(result));
}

// ---- Steam privacy ----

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

asio::awaitable<std::pair<uint32_t, SteamVisibility>> fetch_steam_privacy(ApiContext& ctx, uint32_t account_id,
                                                                          uint64_t steam_id64) {
  const auto path = privacy_cache_path(ctx.cache_dir, steam_id64);
  if (is_fresh(path, kPrivacyCacheAge)) {
    if (auto text = json::read_utf8_file(path)) {
      const SteamVisibility v = visibility_from_word(trim_space(*text));
      if (v != SteamVisibility::Unknown) co_return std::pair(account_id, v);
    }
  }
  Result<SemaphorePermit> permit = co_await ctx.steam_profile_permits.acquire();
  if (!permit) co_return std::pair(account_id, SteamVisibility::Unknown);

  const std::string url = fmt::format("{}/profiles/{}/?xml=1", ctx.endpoints.steam_community, steam_id64);
  const TransferLimits limits{.success_body_cap = kPrivacyBodyCap, .error_body_cap = kPrivacyBodyCap};
  TransferOutcome got = co_await transfer_get(ctx, url, limits);
  if (got.failure != TransferFailure::None || got.status < 200 || got.status > 299)
    co_return std::pair(account_id, SteamVisibility::Unknown);
  const SteamVisibility v = parse_privacy_state(got.body);
  if (v != SteamVisibility::Unknown) write_cache_text(path, visibility_word(v));
  co_return std::pair(account_id, v);
}

// ---- Profile summary ----

LocalProfileSummary build_profile_summary(uint32_t account_id,
                                          const std::optional<std::vector<PlayerSteamInfo>>& steam,
                                          const std::optional<std::vector<PlayerRankInfo>>& ranks,
                                          const std::optional<std::vector<PlayerHeroStat>>& hero_stats,
                                          const Result<std::vector<MatchHistoryEntry>>& history,
                                          const HeroNameMap& hero_names, const RankAssetMap& rank_map,
                                          std::string_view fallback_name) {
  LocalProfileSummary s;
  s.account_id = account_id;
  s.loading = false;

  // Steam summary: the last record.
  const PlayerSteamInfo* steam_row = steam && !steam->empty() ? &steam->back() : nullptr;
  s.persona_name = steam_row && !steam_row->personaname.empty() ? steam_row->personaname : std::string(fallback_name);
  if (steam_row) {
    if (!steam_row->avatarmedium.empty()) s.avatar_url = steam_row->avatarmedium;
    else if (!steam_row->avatar.empty()) s.avatar_url = steam_row->avatar;
  }

  // Rank: the last record, named from the rank map only.
  s.rank_name = "Unranked";
  s.rank_color = kUnrankedColor;
  if (ranks && !ranks->empty()) {
    const PlayerRankInfo& r = ranks->back();
    s.rank_tier = r.rank;
    s.rank_subrank = r.subrank;
    auto it = rank_map.find(r.rank);
    const std::string tier_name = it != rank_map.end() ? it->second.name : std::string("Unranked");
    static constexpr std::string_view kNumerals[] = {"I", "II", "III", "IV", "V", "VI"};
    if (r.rank == 0) s.rank_name = "Unranked";
    else if (r.subrank == 0) s.rank_name = tier_name;
    else if (r.subrank <= 6) s.rank_name = fmt::format("{} {}", tier_name, kNumerals[r.subrank - 1]);
    else s.rank_name = tier_name + " ";
    if (it != rank_map.end() && !it->second.color.empty()) s.rank_color = it->second.color;
  }

  // Per-hero statistics from the API.
  if (hero_stats) {
    for (const PlayerHeroStat& h : *hero_stats) {
      s.total_games += h.matches_played;
      if (h.matches_played == 0) continue;
      s.hero_stats_by_id[h.hero_id] =
          HeroProfileStat{h.hero_id, h.matches_played, h.wins, win_rate(h.wins, h.matches_played), kda(h.kills, h.assists, h.deaths)};
    }
  }

  // History tallies.
  const std::vector<MatchHistoryEntry> no_rows;
  const std::vector<MatchHistoryEntry>& rows = history ? *history : no_rows;
  if (!history) s.error = player_error_text("your match history", history.error());
  for (const auto& [hero, t] : tally(rows)) {
    if (!s.hero_stats_by_id.contains(hero))
      s.hero_stats_by_id[hero] = HeroProfileStat{hero, t.games, t.wins, win_rate(t.wins, t.games), kda(t.kills, t.assists, t.deaths)};
  }
  const auto recent = tally(std::span<const MatchHistoryEntry>(rows).first(std::min<size_t>(rows.size(), 30)));

  // Favourite hero.
  bool have_favourite = false;
  if (!recent.empty()) {
    auto best = recent.begin();
    for (auto it = recent.begin(); it != recent.end(); ++it) {
      if (it->second.games > best->second.games ||
          (it->second.games == best->second.games && it->second.wins > best->second.wins))
        best = it;
    }
    const uint32_t id = best->first;
    s.favorite_hero_id = id;
    if (auto st = s.hero_stats_by_id.find(id); st != s.hero_stats_by_id.end()) {
      s.favorite_hero_games = st->second.games;
      s.favorite_hero_winrate = st->second.winrate;
      s.favorite_hero_kda = st->second.kda;
    } else {
      const Tally& t = best->second;
      s.favorite_hero_games = t.games;
      s.favorite_hero_winrate = win_rate(t.wins, t.games);
      s.favorite_hero_kda = kda(t.kills, t.assists, t.deaths);
    }
    have_favourite = true;
  } else if (hero_stats && !hero_stats->empty()) {
    const PlayerHeroStat* best = &hero_stats->front();
    for (const auto& h : *hero_stats)
      if (h.matches_played >= best->matches_played) best = &h;
    s.favorite_hero_id = best->hero_id;
    s.favorite_hero_games = best->matches_played;
    s.favorite_hero_winrate = win_rate(best->wins, best->matches_played);
    s.favorite_hero_kda = kda(best->kills, best->assists, best->deaths);
    have_favourite = true;
  }
  if (have_favourite) {
    s.favorite_hero_name = hero_name(hero_names, *s.favorite_hero_id);
    s.top_3_hero_ids.push_back(*s.favorite_hero_id);
    if (hero_stats) {
      std::vector<const PlayerHeroStat*> played;
      for (const auto& h : *hero_stats)
        if (h.matches_played > 0) played.push_back(&h);
      std::stable_sort(played.begin(), played.end(), [](const PlayerHeroStat* a, const PlayerHeroStat* b) {
        return a->matches_played > b->matches_played;
      });
      for (const PlayerHeroStat* h : played) {
        if (s.top_3_hero_ids.size() >= 3) break;
        if (std::find(s.top_3_hero_ids.begin(), s.top_3_hero_ids.end(), h->hero_id) == s.top_3_hero_ids.end())
          s.top_3_hero_ids.push_back(h->hero_id);
      }
    }
  } else {
    s.favorite_hero_id.reset();
    s.favorite_hero_name = "No Recent Hero";
    s.favorite_hero_games = 0;
    s.favorite_hero_winrate = 0;
    s.favorite_hero_kda = 0;
  }

  s.recent_matches.assign(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(rows.size(), 40)));
  s.all_matches = rows;
  return s;
}

asio::awaitable<LocalProfileSummary> fetch_player_profiles(ApiContext& ctx, std::shared_ptr<const HeroNameMap> hero_names,
                                                           std::shared_ptr<const RankAssetMap> rank_map,
                                                           uint32_t account_id, std::string fallback_name,
                                                           bool force_refetch) {
  const std::string& base = ctx.endpoints.community_api;
  auto [steam, ranks, stats, fetched] = co_await run_together(
      get_json<std::vector<PlayerSteamInfo>>(ctx, fmt::format("{}/v1/players/steam?account_ids={}", base, account_id)),
      get_json<std::vector<PlayerRankInfo>>(ctx, fmt::format("{}/v1/players/mmr?account_ids={}", base, account_id)),
      get_json<std::vector<PlayerHeroStat>>(ctx, fmt::format("{}/v1/players/hero-stats?account_ids={}", base, account_id)),
      fetch_match_history(ctx, account_id, force_refetch));
  auto ok_or_none = [](auto& r) { return r ? std::optional(std::move(*r)) : std::nullopt; };
  static const HeroNameMap kNoHeroes;
  static const RankAssetMap kNoRanks;
  const Result<std::vector<MatchHistoryEntry>>& history = fetched.rows;
  LocalProfileSummary summary =
      build_profile_summary(account_id, ok_or_none(steam), ok_or_none(ranks), ok_or_none(stats), history,
                            hero_names ? *hero_names : kNoHeroes, rank_map ? *rank_map : kNoRanks, fallback_name);
  // Rows kept from the stored form or the cache: on screen, with why they were not refreshed.
  if (history && fetched.refresh_error) summary.error = kept_history_text(*fetched.refresh_error);
  if (history || summary.total_games > 0) {
    const auto path = profile_summary_path(ctx.cache_dir, account_id);
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    write_cache_text(path, serialize_local_profile_summary(summary));
  }
  co_return summary;
}

}  // namespace vv
