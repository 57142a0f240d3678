// The player's profile summary fetched: its four answers together, then built and cached.
#include "src/api/player_fetch.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "src/api/api_errors.h"
#include "src/api/api_request.h"
#include "src/core/atomic_file.h"
#include "src/core/store_file.h"
#include "src/core/text.h"
#include "src/records/json/cache_file.h"
#include "src/runtime/async_tools.h"

namespace vv {
namespace {

// The summary this program saved last time, if it reads. One that is there and does not read is
// set aside through the store ("{name}.invalid-{unix seconds}"; nothing of it is kept); `blocked`
// when that failed and the file is still there (it is then not written over).
std::optional<LocalProfileSummary> saved_summary(ApiContext& ctx, const std::filesystem::path& path,
                                                 uint32_t account_id, bool& blocked) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(ctx.system_now().time_since_epoch()).count();
  using Saved = std::optional<LocalProfileSummary>;
  StoreOpen<Saved> opened = open_store<Saved>(
      path, StoreKind::Cache, static_cast<uint64_t>(std::max<int64_t>(now, 0)),
      [](std::string_view bytes) {
        StoreRead<Saved> out;
        auto read = is_valid_utf8(bytes) ? deserialize_local_profile_summary(bytes)
                                         : Result<LocalProfileSummary>(fail("stream did not contain valid UTF-8"));
        if (read) out.value = std::move(*read);
        else out = StoreRead<Saved>{std::nullopt, false, false, {std::move(read.error())}};
        return out;
      },
      [](const Saved&) { return std::string(); });
  if (opened.damage) {
    const StoreDamage& d = *opened.damage;
    log_api_failure(fmt::format("Saved profile {} did not read ({}): {}", path.string(), fmt::join(d.faults, "; "),
                                !d.kept_as.empty() ? "kept as " + d.kept_as.filename().string()
                                : d.failure        ? "not set aside: " + d.failure->message
                                                   : std::string("gone")));
    blocked = opened.file.blocked.has_value();
    return std::nullopt;
  }
  if (!opened.value || opened.value->account_id != account_id) return std::nullopt;
  return std::move(opened.value);
}

// The saved name and avatar as the Steam answer would give them.
std::vector<PlayerSteamInfo> saved_steam_row(const LocalProfileSummary& saved) {
  if (saved.persona_name.empty()) return {};
  PlayerSteamInfo row;
  row.account_id = saved.account_id;
  row.personaname = saved.persona_name;
  if (saved.avatar_url) row.avatarmedium = *saved.avatar_url;
  return {row};
}

std::vector<PlayerRankInfo> saved_rank_row(const LocalProfileSummary& saved) {
  if (saved.rank_tier == 0) return {};
  PlayerRankInfo row;
  row.account_id = saved.account_id;
  row.rank = saved.rank_tier;
  row.subrank = saved.rank_subrank;
  return {row};
}

// The saved hero statistics, top heroes and favourite in place of the ones a missing answer
// could not give; the favourite the history names stays, with the saved statistics behind it.
void keep_saved_hero_stats(LocalProfileSummary& summary, const LocalProfileSummary& saved, const HeroNameMap& names) {
  summary.total_games = saved.total_games;
  for (const auto& [hero, stat] : saved.hero_stats_by_id) summary.hero_stats_by_id.insert_or_assign(hero, stat);
  if (!summary.favorite_hero_id && saved.favorite_hero_id) {
    summary.favorite_hero_id = saved.favorite_hero_id;
    auto it = names.find(*saved.favorite_hero_id);
    summary.favorite_hero_name = it != names.end() ? it->second : saved.favorite_hero_name;
  }
  if (summary.favorite_hero_id) {
    if (auto st = summary.hero_stats_by_id.find(*summary.favorite_hero_id); st != summary.hero_stats_by_id.end()) {
      summary.favorite_hero_games = st->second.games;
      summary.favorite_hero_winrate = st->second.winrate;
      summary.favorite_hero_kda = st->second.kda;
    }
  }
  std::vector<uint32_t> top;
  if (summary.favorite_hero_id) top.push_back(*summary.favorite_hero_id);
  for (uint32_t hero : saved.top_3_hero_ids)
    if (top.size() < 3 && std::find(top.begin(), top.end(), hero) == top.end()) top.push_back(hero);
  summary.top_3_hero_ids = std::move(top);
}

}  // namespace

namespace {

// The three parts beside the history; none: still coming (no failure, the saved part stands in).
struct ProfileParts {
  const ServiceResult<std::vector<PlayerSteamInfo>>* steam = nullptr;
  const ServiceResult<std::vector<PlayerRankInfo>>* ranks = nullptr;
  const ServiceResult<std::vector<PlayerHeroStat>>* stats = nullptr;
};

// What every summary of one fetch is built from besides its answers.
struct SummaryInputs {
  uint32_t account_id = 0;
  std::optional<LocalProfileSummary> saved;
  std::shared_ptr<const HeroNameMap> hero_names;
  std::shared_ptr<const RankAssetMap> rank_map;
  std::string fallback_name;
};

template <class T>
std::optional<std::vector<T>> rows_of(const ServiceResult<std::vector<T>>* part) {
  return part && *part ? std::optional(**part) : std::nullopt;
}

// The summary from what came; each part that failed, is still coming or came back without this
// player stands on what was saved of it.
LocalProfileSummary summary_of(const SummaryInputs& in, const ProfileParts& parts, const HistoryFetch& fetched) {
  static const HeroNameMap kNoHeroes;
  static const RankAssetMap kNoRanks;
  const HeroNameMap& names = in.hero_names ? *in.hero_names : kNoHeroes;
  const std::optional<LocalProfileSummary>& saved = in.saved;
  std::optional<ServiceFailure> not_updated;
  for (const ServiceFailure* e : {parts.steam && !*parts.steam ? &parts.steam->error() : nullptr,
                                  parts.ranks && !*parts.ranks ? &parts.ranks->error() : nullptr,
                                  parts.stats && !*parts.stats ? &parts.stats->error() : nullptr})
    if (e && !not_updated) not_updated = *e;

  std::optional<std::vector<PlayerSteamInfo>> steam_rows = rows_of(parts.steam);
  std::optional<std::vector<PlayerRankInfo>> rank_rows = rows_of(parts.ranks);
  std::optional<std::vector<PlayerHeroStat>> stat_rows = rows_of(parts.stats);
  const bool named = steam_rows && !steam_rows->empty() && !steam_rows->back().personaname.empty();
  const bool stats_known = stat_rows && !stat_rows->empty();
  if (saved && !named) steam_rows = saved_steam_row(*saved);
  if (saved && !(rank_rows && !rank_rows->empty())) rank_rows = saved_rank_row(*saved);
  ServiceResult<std::vector<MatchHistoryEntry>> history = fetched.rows;
  const bool history_kept = !history && saved && !saved->all_matches.empty();
  // An empty answer where the saved summary holds rows replaces none of them.
  const bool emptied = history && history->empty() && saved && !saved->all_matches.empty();
  std::optional<ServiceFailure> history_error;
  if (history_kept) {
    history_error = history.error();
    history = saved->all_matches;
  } else if (emptied) {
    ServiceFailure empty;
    empty.kind = FailureKind::Empty;
    empty.status = 200;
    empty.request_sent = empty.answered = true;
    empty.route = fmt::format("/v1/players/{}/match-history", in.account_id);
    empty.technical = "Empty match history where the saved summary holds rows: they are kept";
    history_error = fetched.refresh_error.value_or(std::move(empty));
    history = saved->all_matches;
  }
  LocalProfileSummary summary = build_profile_summary(in.account_id, steam_rows, rank_rows, stat_rows, history, names,
                                                      in.rank_map ? *in.rank_map : kNoRanks, in.fallback_name);
  if (saved && !stats_known) keep_saved_hero_stats(summary, *saved, names);
  // Rows kept from the stored form or a cache: on screen, with why they were not refreshed.
  if (!history_error && history && fetched.refresh_error) history_error = fetched.refresh_error;
  if (history_error) {
    summary.error = kept_history_text(*history_error);
    summary.failure = summary.history_failure = std::move(history_error);
  }
  if (not_updated && !summary.error) {
    summary.error = player_error_text("your profile", *not_updated,
                                      saved ? "Showing what was saved before." : "Showing what is known.");
    summary.failure = std::move(not_updated);
  }
  summary.notice = fetched.notice;
  return summary;
}

// The history told before the other parts when it comes first (a slow service need not hide it).
struct EarlyTell {
  std::mutex mutex;
  int others_left = 3;
  bool told = false;
  ProfileEarly early;
  SummaryInputs inputs;
};

// A part beside the history; counted off when it ends. Plain functions: a lambda's type would sit
// in the coroutine frame.
template <class T>
asio::awaitable<ServiceResult<std::vector<T>>> counted_part(ApiContext& ctx, std::string url,
                                                           std::shared_ptr<EarlyTell> tell) {
  ServiceResult<std::vector<T>> got = co_await get_json_entries<T>(ctx, std::move(url));
  std::lock_guard lock(tell->mutex);
  --tell->others_left;
  co_return got;
}

asio::awaitable<HistoryFetch> history_told_early(ApiContext& ctx, uint32_t account_id, bool force_refetch,
                                                 std::shared_ptr<EarlyTell> tell) {
  HistoryFetch fetched = co_await fetch_match_history(ctx, account_id, force_refetch);
  bool now = false;
  {
    std::lock_guard lock(tell->mutex);
    now = tell->early && tell->others_left > 0 && fetched.rows.has_value();
    tell->told = now;
  }
  if (now) {
    LocalProfileSummary early = summary_of(tell->inputs, ProfileParts{}, fetched);
    early.loading = true;  // the other parts are still coming
    tell->early(std::move(early));
  }
  co_return fetched;
}

}  // namespace

asio::awaitable<LocalProfileSummary> fetch_player_profiles(ApiContext& ctx, std::shared_ptr<const HeroNameMap> hero_names,
                                                           std::shared_ptr<const RankAssetMap> rank_map,
                                                           uint32_t account_id, std::string fallback_name,
                                                           bool force_refetch, ProfileEarly early) {
  const std::string& base = ctx.endpoints.community_api;
  const auto path = profile_summary_path(ctx.cache_dir, account_id);
  bool blocked = false;
  auto tell = std::make_shared<EarlyTell>();
  tell->early = std::move(early);
  tell->inputs = SummaryInputs{account_id, saved_summary(ctx, path, account_id, blocked), std::move(hero_names),
                               std::move(rank_map), std::move(fallback_name)};
  auto [steam, ranks, stats, fetched] = co_await run_together(
      counted_part<PlayerSteamInfo>(ctx, fmt::format("{}/v1/players/steam?account_ids={}", base, account_id), tell),
      counted_part<PlayerRankInfo>(ctx, fmt::format("{}/v1/players/mmr?account_ids={}", base, account_id), tell),
      counted_part<PlayerHeroStat>(ctx, fmt::format("{}/v1/players/hero-stats?account_ids={}", base, account_id), tell),
      history_told_early(ctx, account_id, force_refetch, tell));
  // Something new came from the API: only then is the saved summary rewritten.
  const bool news = steam.has_value() || ranks.has_value() || stats.has_value() || (fetched.rows && !fetched.from_cache);
  LocalProfileSummary summary = summary_of(tell->inputs, ProfileParts{&steam, &ranks, &stats}, fetched);
  if (tell->told) summary.notice.reset();  // said with the history that came first
  if (news && !blocked && (fetched.rows || !summary.all_matches.empty() || summary.total_games > 0)) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    (void)write_file_atomic(path, serialize_local_profile_summary(summary));  // a failed cache write is not reported
  }
  co_return summary;
}

}  // namespace vv
