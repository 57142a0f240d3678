/*
 * Serves a replay's timeline from its cache file when that loads, otherwise parses the demo and
 * writes the cache for next time. One path hands the whole timeline to a caller that follows
 * progress; the other runs silently and condenses the timeline into a match detail, which it also
 * stores. Both take the demo's size and modification time once, up front, and use that pair for
 * lookup and save alike. The local player is marked after loading or parsing, because the id
 * belongs to the current caller and not to the demo.
 */
#include "src/replays/parser/replay_loading.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <system_error>
#include <utility>
#include <vector>

#include "src/core/text.h"
#include "src/replays/analytics/replay_file_check.h"
#include "src/replays/parser/replay_parser.h"
#include "src/replays/replay_cache/replay_cache.h"

namespace vv {

namespace {

// Half away from zero, saturated to the u32 range; NaN and values not above 0 give 0.
uint32_t round_to_u32(float v) {
  if (!(v > 0.0f)) return 0;
  // Widened to double because 4294967295 has no exact float, so the saturation test below would
  // compare against 4294967296. 2.5 gives 3, 0.4 gives 0.
  const double r = std::round(static_cast<double>(v));
  // The bound is tested before the cast, since converting an out-of-range double to an integer is
  // undefined.
  return r >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(r);
}

bool sapphire_side(uint8_t team) { return team == 3 || team == 1; }

struct Purchase {
  uint32_t item_id = 0;
  uint32_t time_s = 0;
};

// Replays the item events in list order, leaving per slot the items still held at the end, in
// order of purchase. Buying item 7 at 60.4 s and again at 90 s keeps one entry at 60; selling it
// and buying it at 300 s leaves one entry at 300, now last. Slots index the array unchecked, so
// they must stay below 256.
std::array<std::vector<Purchase>, 256> purchases_by_slot(const ReplayTimeline& t) {
  std::array<std::vector<Purchase>, 256> lists;
  for (const ItemEvent& e : t.item_events) {
    auto& list = lists[e.slot];
    if (!e.removed) {
      bool held = false;
      for (const auto& p : list) held = held || p.item_id == e.item_id;
      if (!held) list.push_back({e.item_id, round_to_u32(e.match_time_s)});
    } else {
      // A held item has one entry, so the first match ends the search; removing an item that is
      // not held changes nothing.
      for (size_t i = list.size(); i-- > 0;) {
        if (list[i].item_id == e.item_id) {
          list.erase(list.begin() + static_cast<ptrdiff_t>(i));
          break;
        }
      }
    }
  }
  return lists;
}

}  // namespace

std::optional<ReplayTimeline> load_fresh_replay_cache(const std::filesystem::path& cache_path,
                                                      const std::filesystem::path& dem_path,
                                                      const ReplaySourceIdentity& id) {
  std::error_code ec;
  // symlink_status describes the link itself, so a link to a regular file is turned down too.
  const auto st = std::filesystem::symlink_status(cache_path, ec);
  if (ec || !std::filesystem::is_regular_file(st)) return std::nullopt;
  auto loaded = load_replay_cache(cache_path, dem_path, id.size, id.mtime_s);
  if (!loaded) return std::nullopt;
  // *loaded is an lvalue; without the move the whole timeline would be copied.
  return std::move(*loaded);
}

void mark_local_player(ReplayTimeline& timeline, std::optional<uint64_t> local_steam_id) {
  // A missing id becomes 0, and 0 matches nobody, so players whose own steam_id is 0 are not taken
  // for the local one.
  const uint64_t local = local_steam_id.value_or(0);
  for (ReplayPlayer& p : timeline.players) p.is_local_player = local != 0 && p.steam_id == local;
}

ReplayResult open_replay_task(const std::filesystem::path& dem_path, const std::filesystem::path& data_dir,
                              std::optional<uint64_t> local_steam_id, const ReplayProgressSink& progress) {
  // An empty file says so, rather than that it is too small for a demo's header.
  if (std::error_code ec; std::filesystem::is_regular_file(dem_path, ec) && std::filesystem::file_size(dem_path, ec) == 0 && !ec)
    return std::unexpected(
        ReplayError{ReplayErrorKind::Empty, empty_replay_file_text(dem_path.string()), std::nullopt, {}});
  const std::filesystem::path cache_path = replay_cache_path(data_dir, dem_path);
  // Taken before the parse: reading it afterwards could label a timeline of the old contents with
  // the identity of a demo rewritten meanwhile.
  const ReplaySourceIdentity id = replay_source_identity(dem_path);
  std::error_code ec;
  const auto st = std::filesystem::status(cache_path, ec);
  if (!ec && std::filesystem::exists(st) && !std::filesystem::is_directory(st)) {
    progress.report(0.25f, "Loading cached replay timeline...");
    // A cache that exists but does not load falls through to the parse, so reported progress can
    // drop from 0.25 to 0.05.
    if (auto loaded = load_replay_cache(cache_path, dem_path, id.size, id.mtime_s)) {
      mark_local_player(*loaded, local_steam_id);
      progress.report(1.0f, "Replay loaded from cache.");
      return std::move(*loaded);
    }
  }
  progress.report(0.05f, "Opening Deadlock .dem replay...");
  auto parsed = parse_replay(dem_path, data_dir, local_steam_id, &progress);
  if (!parsed) return parsed;
  // The save's result is ignored: a failed write costs another parse next time, not this replay.
  progress.report(0.95f, "Saving fast binary replay cache...");
  (void)save_replay_cache(cache_path, *parsed, id.size, id.mtime_s);
  mark_local_player(*parsed, local_steam_id);
  progress.report(1.0f, "Replay ready.");
  return parsed;
}

Result<CachedMatchDetail> cache_build_job(std::optional<uint64_t> local_steam_id, std::filesystem::path dem_path,
                                          std::filesystem::path data_dir, std::shared_ptr<const ItemCatalog> items,
                                          uint64_t match_id) {
  // Static, so the reference passed on for a null catalog stays valid; one instance serves all
  // such calls.
  static const ItemCatalog kNoItems;
  return build_replay_cache_task(dem_path, data_dir, items ? *items : kNoItems, local_steam_id, match_id);
}

CachedMatchDetail match_detail_from_timeline(const ReplayTimeline& t, uint64_t match_id, const ItemCatalog& items) {
  CachedMatchDetail detail;
  detail.match_id = match_id;
  // Infinity would saturate to the u32 maximum and win the comparison with the last frame, so it
  // counts as 0.
  detail.duration_s = std::isfinite(t.match_duration_s) ? round_to_u32(t.match_duration_s) : 0;
  const TimelineFrame* last = t.frames.empty() ? nullptr : &t.frames.back();
  if (last) detail.duration_s = std::max(detail.duration_s, round_to_u32(last->match_time_s));

  const auto purchases = purchases_by_slot(t);
  uint64_t worth[2] = {0, 0};
  for (const ReplayPlayer& p : t.players) {
    CachedMatchPlayer out;
    out.account_id = p.account_id;
    out.player_slot = p.slot;
    out.hero_id = p.hero_id;
    out.team = sapphire_side(p.team) ? 1 : 0;
    if (!is_blank(p.name))
      out.name = p.name;
    else if (p.account_id == 0)
      out.name = fmt::format("Slot {}", p.slot);  // an account's name is asked for (none until then)
    out.kills = p.kills;
    out.deaths = p.deaths;
    out.assists = p.assists;
    out.net_worth = p.net_worth;
    // Players beyond the frame's rows, or a timeline without frames, keep the summary numbers
    // alone.
    if (last && p.slot < kTimelineSlots) {
      const PlayerFrame& pf = last->players[p.slot];
      // The larger of summary and last frame wins: 7 kills in one and 9 in the other give 9.
      out.kills = std::max<uint32_t>(out.kills, pf.kills);
      out.deaths = std::max<uint32_t>(out.deaths, pf.deaths);
      out.assists = std::max<uint32_t>(out.assists, pf.assists);
      out.net_worth = std::max(out.net_worth, pf.souls);
      out.level = pf.level;
      out.player_damage = pf.hero_damage;
      out.objective_damage = pf.objective_damage;
      out.healing_done = pf.healing_done;
    }
    const auto& bought = purchases[p.slot];
    if (!items.empty()) {
      std::vector<RawMatchItemPurchase> raw;
      raw.reserve(bought.size());
      for (const auto& b : bought) raw.push_back({b.item_id, b.time_s, 0});
      out.end_items = collect_purchased_upgrades(raw, items);
    } else {
      // Without a catalog the held item ids go out unfiltered.
      for (const auto& b : bought) out.end_items.push_back(b.item_id);
    }
    worth[out.team] += out.net_worth;
    detail.players.push_back(std::move(out));
  }

  bool decided = false;
  for (const TimelineObjective& o : t.objectives) {
    // The first destroyed patron in list order decides, and its owner loses: a fallen patron of
    // team 3 makes side 0 the winner.
    if (o.objective_tier == kObjectiveTierPatron && o.destroyed_time_s) {
      detail.winning_team = sapphire_side(o.team) ? 0 : 1;
      decided = true;
      break;
    }
  }
  // With no patron down, the richer side wins; equal worth goes to side 0.
  if (!decided) detail.winning_team = worth[0] < worth[1] ? 1 : 0;
  return detail;
}

Result<CachedMatchDetail> build_replay_cache_task(const std::filesystem::path& dem_path,
                                                  const std::filesystem::path& data_dir, const ItemCatalog& items,
                                                  std::optional<uint64_t> local_steam_id, uint64_t fallback_match_id) {
  const std::filesystem::path cache_path = replay_cache_path(data_dir, dem_path);
  const ReplaySourceIdentity id = replay_source_identity(dem_path);
  std::optional<ReplayTimeline> timeline = load_fresh_replay_cache(cache_path, dem_path, id);
  if (!timeline) {
    auto parsed = parse_replay(dem_path, data_dir, local_steam_id, nullptr);
    // Only the parser's text is passed on; the error kind is dropped.
    if (!parsed) return fail(std::move(parsed.error().text));
    (void)save_replay_cache(cache_path, *parsed, id.size, id.mtime_s);
    timeline = std::move(*parsed);
  }
  mark_local_player(*timeline, local_steam_id);

  // The fallback applies only when the timeline has no id at all; a stored 0 is kept and fails the
  // check below. By then the timeline cache is already written, but no match detail is.
  const uint64_t match_id = timeline->match_id.value_or(fallback_match_id);
  if (match_id == 0 || timeline->players.empty())
    return fail(fmt::format("Replay {}, did not contain complete player match info.", utf8_lossy(dem_path.native())));
  CachedMatchDetail detail = match_detail_from_timeline(*timeline, match_id, items);
  (void)store_detail_v2_cache(data_dir, detail);
  return detail;
}

}  // namespace vv
