#include "src/history/match_lookup.h"

#include <fmt/format.h>

#include "src/api/active_match.h"
#include "src/api/api_errors.h"
#include "src/api/api_request.h"
#include "src/api/match_detail.h"
#include "src/core/player_message.h"
#include "src/core/text.h"
#include "src/history/match_views.h"
#include "src/history/watched_matches.h"

namespace vv {
namespace {

// Each request holds its own inputs.
asio::awaitable<ServiceResult<LogWatcherState>> metadata_request(std::shared_ptr<ApiContext> api,
                                                                std::shared_ptr<const HeroNameMap> heroes,
                                                                std::shared_ptr<const ItemCatalog> items,
                                                                uint64_t match_id, uint32_t account_id) {
  co_return co_await fetch_api_match_view(*api, match_id, *heroes, *items, account_id);
}

asio::awaitable<Result<std::optional<ActiveMatchView>>> active_request(std::shared_ptr<ApiContext> api,
                                                                       std::shared_ptr<const HeroNameMap> heroes,
                                                                       uint64_t match_id, uint32_t account_id,
                                                                       const platform::Clock* clock) {
  co_return co_await fetch_active_match(*api, match_id, *heroes, account_id, *clock);
}

}  // namespace

std::string lookup_failure_text(uint64_t match_id, const ServiceFailure& failure) {
  // This program's own refusal of an answer is its sentence already.
  if (failure.kind == FailureKind::Other && !failure.technical.empty()) return failure.technical;
  return player_error_text(fmt::format("match #{}", match_id), failure);
}

std::string not_found_text(uint64_t match_id, const ServiceFailure& failure) {
  const std::string_view technical = trim_white_space(failure.technical);
  // A failure of the results request other than "not there" is that failure's own sentence.
  if (!is_not_found(failure)) return lookup_failure_text(match_id, failure);
  return join_player_message(
      fmt::format("Match #{} has no results in the community API yet, and it is not in the API's public list of "
                  "live matches (only the 200 most watched are listed). Results show up a few minutes after a "
                  "match ends; try again then.",
                  match_id),
      technical);
}

asio::awaitable<MatchLookupOutcome> match_detail_join_task(MatchLookupInput in, const platform::Clock& clock) {
  static const HeroNameMap kNoHeroes;
  static const ItemCatalog kNoItems;
  auto heroes = in.hero_names ? in.hero_names : std::shared_ptr<const HeroNameMap>(&kNoHeroes, [](const auto*) {});
  auto items = in.items ? in.items : std::shared_ptr<const ItemCatalog>(&kNoItems, [](const auto*) {});
  // A match with its detail saved has ended: the file answers. Otherwise the public live list is
  // asked first, and the metadata only when the match is not running: for a match the API has
  // not stored yet the metadata route spends the replay-key quota (three an hour).
  ServiceResult<LogWatcherState> detail = fail(ServiceFailure{});
  Result<std::optional<ActiveMatchView>> active = std::optional<ActiveMatchView>();
  if (load_detail_v2_cache(in.data_dir, in.match_id)) {
    detail = co_await metadata_request(in.api, heroes, items, in.match_id, in.account_id);
  } else {
    active = co_await active_request(in.api, heroes, in.match_id, in.account_id, &clock);
    if (!active || !*active) detail = co_await metadata_request(in.api, heroes, items, in.match_id, in.account_id);
  }
  const uint64_t now = clock.unix_seconds();

  MatchLookupOutcome out;
  std::optional<WatchedMatchRecord> record;
  if (detail) {
    const auto cached = load_detail_v2_cache(in.data_dir, in.match_id);
    const uint32_t duration = cached ? cached->duration_s : 0;
    const uint64_t start = duration > now ? 0 : now - duration;
    record = make_watched_match_record(*detail, in.match_id, false, start, duration, std::nullopt, std::nullopt, now);
    out.result = std::move(*detail);
  } else if (!active) {
    // Both failed: the match's own metadata request is the lookup the player asked for.
    out.result = fail(lookup_failure_text(in.match_id, detail.error()));
  } else if (!*active) {
    out.result = fail(not_found_text(in.match_id, detail.error()));
  } else {
    ActiveMatchView& view = **active;
    record = make_watched_match_record(view.state, in.match_id, true, view.start_time, view.elapsed_s,
                                       view.match_mode_parsed, view.match_score, now);
    out.result = std::move(view.state);
  }

  if (record && in.watched_matches) {
    auto changed = in.watched_matches->change(
        [&](std::vector<WatchedMatchRecord>& list) { upsert_watched_match(list, std::move(*record)); });
    in.watched_matches->write_in_order(changed, [&](const std::vector<WatchedMatchRecord>& list) {
      if (auto saved = save_watched_matches(list, in.watched_matches_path); !saved)
        out.save_error = std::move(saved.error());
    });
    out.watched_matches = std::move(changed.value);
  }
  co_return out;
}

}  // namespace vv
