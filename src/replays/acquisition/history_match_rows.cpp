/*
 * Builds the rows of the match history, one for each call, from the entries and whatever lookup
 * tables the caller has. next_history_row takes entries off the front of the context's span, so it
 * is called until it gives none; entries that are still local and pending go to a separate list
 * instead of becoming rows. The tables are optional pointers: a missing table or id leads to a
 * placeholder or a default, not to a failure. Whether a row's replay is on disk, downloading or to
 * be had is decided by classify_replay_availability, which uses the download wording for running
 * downloads.
 */
#include "src/replays/acquisition/history_match_rows.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "src/core/text.h"
#include "src/records/player_name.h"
#include "src/replays/acquisition/download_words.h"

namespace vv {

namespace {

// Falls back in steps: the asset's name, then "Match #5" for hero 0, then "Hero 7". pending_match
// recognises the "Match #" form by its prefix, so the two must change together.
std::string hero_title(const std::map<uint32_t, HeroAsset>* heroes, uint32_t hero_id, uint64_t match_id) {
  if (heroes && !heroes->empty()) {
    if (auto it = heroes->find(hero_id); it != heroes->end()) return it->second.name;
  }
  if (hero_id == 0) return fmt::format("Match #{}", match_id);
  return fmt::format("Hero {}", hero_id);
}

// True only while the name is still lacking: once the hero is in `heroes`, its place in `updating`
// no longer counts.
bool hero_updating(const std::map<uint32_t, HeroAsset>* heroes, const std::set<uint32_t>* updating, uint32_t hero_id) {
  return updating && updating->contains(hero_id) && !(heroes && heroes->contains(hero_id));
}

std::string age_part(uint64_t start_time, uint64_t now) {
  // A start in the future is caught before the subtraction, which is unsigned and would wrap. An
  // unknown start (0) reads "now" as well.
  if (start_time == 0 || start_time >= now || now - start_time < 60) return "now";
  const uint64_t d = now - start_time;
  // Whole units, rounded down: 3599 s gives "59m", 86399 s gives "23h", 90000 s gives "1d".
  if (d < 3600) return fmt::format("{}m", d / 60);
  if (d < 86400) return fmt::format("{}h", d / 3600);
  return fmt::format("{}d", d / 86400);
}

PendingLocalMatch pending_match(const MatchHistoryEntry& e, const std::string& title, uint64_t now) {
  const std::string_view trimmed = trim_white_space(title);
  const std::string name = trimmed.empty() || trimmed.starts_with("Match #") ? "unknown" : ascii_lower(trimmed);
  PendingLocalMatch p;
  std::string_view outcome = "pending";
  if (e.local_outcome_won) {
    outcome = *e.local_outcome_won ? "victory" : "defeat";
    p.outcome = *e.local_outcome_won ? 1 : 0;
  }
  // For example "hero 7.123.pending.5m". The outcome and the age are part of it, so one match gets
  // a different key as time passes; match_id is what stays the same.
  p.key = fmt::format("{}.{}.{}.{}", name, e.match_id, outcome, age_part(e.start_time, now));
  p.title = title;
  p.match_id = e.match_id;
  return p;
}

ItemChip item_chip(const std::map<uint32_t, ItemAsset>* items, uint32_t id) {
  ItemChip c;
  c.texture_key = fmt::format("item_{}", id);
  c.item_id = id;
  const ItemAsset* item = nullptr;
  if (items) {
    if (auto it = items->find(id); it != items->end()) item = &it->second;
  }
  // An item without an asset still gets a full chip: "Item 42", slot "other", tier 1, cost 0. An
  // asset that lacks one of the last three gets the same default for it.
  c.name = item ? item->name : fmt::format("Item {}", id);
  c.slot_type = item && item->item_slot_type ? *item->item_slot_type : "other";
  c.tier = item && item->item_tier ? *item->item_tier : 1;
  c.cost = item && item->cost ? *item->cost : 0;
  return c;
}

// A label from the match's extra data wins over the entry's game mode. It is trimmed and put in
// upper case before the two long forms are compared, so " Ranked game" becomes "RANKED"; other
// labels pass as they are then.
std::string mode_label(const MatchRowExtra* extra, int32_t game_mode) {
  if (extra && extra->mode_label) {
    std::string label = ascii_upper(trim_white_space(*extra->mode_label));
    if (label == "RANKED GAME") return "RANKED";
    if (label == "STANDARD GAME") return "STANDARD";
    return label;
  }
  return game_mode == 4 ? "HERO LABS" : "STANDARD";
}

}  // namespace

std::optional<HistoryMatchRow> next_history_row(HistoryRowContext& ctx) {
  while (!ctx.entries.empty()) {
    const MatchHistoryEntry& e = ctx.entries.front();
    // Moves on before anything can `continue`, or a pending entry would be read forever. `e` stays
    // valid, since only the view shrinks and not the entries behind it.
    ctx.entries = ctx.entries.subspan(1);
    std::string title = hero_title(ctx.heroes, e.hero_id, e.match_id);
    if (e.is_local_pending) {
      // Without a list to take them, pending entries are passed over.
      if (ctx.pending) ctx.pending->push_back(pending_match(e, title, ctx.now));
      continue;
    }
    const MatchRowExtra* extra = nullptr;
    if (ctx.row_extras) {
      if (auto it = ctx.row_extras->find(e.match_id); it != ctx.row_extras->end()) extra = &it->second;
    }

    HistoryMatchRow row;
    row.title = std::move(title);
    // Three sources in order: final_items, the extra data, the entry's own list. An entry in
    // final_items wins even when its list is empty, which makes a row known to have no items; the
    // other two count only when they hold something.
    const std::vector<uint32_t>* item_ids = nullptr;
    if (ctx.final_items) {
      if (auto it = ctx.final_items->find(e.match_id); it != ctx.final_items->end()) item_ids = &it->second;
    }
    if (!item_ids && extra && !extra->end_items.empty()) item_ids = &extra->end_items;
    if (!item_ids && !e.local_end_items.empty()) item_ids = &e.local_end_items;
    row.items_known = item_ids != nullptr;
    if (item_ids)
      for (uint32_t id : *item_ids) row.items.push_back(item_chip(ctx.items, id));
    if (ctx.items_updating)
      if (auto it = ctx.items_updating->find(e.match_id); it != ctx.items_updating->end()) {
        row.items_updating = it->second;
        // Set even when no list was found above, so a match with an entry here does not read as
        // unknown.
        row.items_known = true;
      }
    // Without extra data both rosters stay empty.
    if (extra) {
      row.friendly = collect_roster_chips(extra->friendly, 6, ctx.heroes, ctx.heroes_updating, ctx.user_account);
      row.enemy = collect_roster_chips(extra->enemy, 6, ctx.heroes, ctx.heroes_updating, ctx.user_account);
    }
    row.hero_updating = hero_updating(ctx.heroes, ctx.heroes_updating, e.hero_id);
    // A row that came is stored, whatever an older word said.
    if (ctx.unstored && !extra)
      if (auto it = ctx.unstored->find(e.match_id); it != ctx.unstored->end()) row.unstored = it->second;
    row.mode_label = mode_label(extra, e.game_mode);
    row.availability = classify_replay_availability(e.match_id, ctx.replays);
    row.hero_texture_key = fmt::format("hero_{}", e.hero_id);
    // One decimal: 12345 gives "12.3k".
    row.net_worth_text = fmt::format("{:.1f}k", static_cast<float>(e.net_worth) / 1000.0f);
    // Minutes are not split into hours: 3725 s gives "62:05".
    row.duration_text = fmt::format("{}:{:02}", e.match_duration_s / 60, e.match_duration_s % 60);
    if (ctx.age_text) row.age_text = ctx.age_text(e.start_time);
    row.pending_status = e.pending_status;
    row.match_id = e.match_id;
    row.hero_id = e.hero_id;
    row.kills = e.player_kills;
    row.deaths = e.player_deaths;
    row.assists = e.player_assists;
    // No deaths count as one, so 7 kills and 5 assists without a death give 12. The sum is made in
    // double, where it can't wrap as an unsigned one could.
    row.kda = static_cast<float>(static_cast<double>(e.player_kills) + e.player_assists) /
              static_cast<float>(std::max<uint32_t>(e.player_deaths, 1));
    // match_result is read as the number of the winning team.
    row.won = e.player_team == e.match_result;
    row.expanded = false;
    return row;
  }
  // The entries are used up; only now is the pending list complete.
  return std::nullopt;
}

// The order of the tests is the rule: a file in the library beats a running download, and a
// running download beats the error of an earlier try.
ReplayAvailability classify_replay_availability(uint64_t match_id, const ReplayAvailabilityInputs& r) {
  if (r.library) {
    for (const ReplayLibraryEntry& entry : *r.library) {
      if (entry.match_id != match_id) continue;
      replay_availability::Local local{entry.path, false, 0};
      if (r.bookmarks) {
        if (auto it = r.bookmarks->find(std::to_string(match_id)); it != r.bookmarks->end()) {
          // Whole seconds, NaN and negative read as 0.
          const auto seconds = [](float t) {
            const double floored = std::floor(static_cast<double>(std::max(t, 0.0f)));
            return floored >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(floored);
          };
          // The two fields use different clocks. Whether to resume depends on time_s (2.9 is too
          // early, 3.0 is enough), while the shown time prefers match_time_s: 700 and 95.8 give a
          // resume at 95.
          local.has_resume = seconds(it->second.time_s) >= 3;
          // The viewer reopens there at the match clock it showed, minutes into a broadcast's match.
          local.resume_s = seconds(it->second.match_time_s.value_or(it->second.time_s));
        }
      }
      return local;
    }
  }
  // A download without progress yet still counts as running, with its label and words left at
  // their defaults.
  if (r.downloads_in_progress && r.downloads_in_progress->contains(match_id)) {
    replay_availability::Downloading d;
    if (r.download_progress)
      if (auto it = r.download_progress->find(match_id); it != r.download_progress->end()) {
        d.label = download_progress_label(it->second);
        d.words = download_progress_words(match_id, it->second);
      }
    return d;
  }
  if (r.download_errors) {
    if (auto it = r.download_errors->find(match_id); it != r.download_errors->end()) {
      // Not being ready matters only together with an error text. Other errors leave the replay
      // downloadable and carry the text along.
      if (r.downloads_not_ready && r.downloads_not_ready->contains(match_id))
        return replay_availability::Unavailable{it->second};
      return replay_availability::Downloadable{it->second};
    }
  }
  return replay_availability::Downloadable{};
}

std::vector<RosterChip> collect_roster_chips(std::span<const MatchRosterPlayer> players, size_t limit,
                                             const std::map<uint32_t, HeroAsset>* heroes,
                                             const std::set<uint32_t>* heroes_updating, uint32_t user_account) {
  std::vector<RosterChip> out;
  // The limit is cut to the size first, since first() must not be asked for more players than
  // there are.
  for (const MatchRosterPlayer& p : players.first(std::min(limit, players.size()))) {
    RosterChip c;
    c.texture_key = fmt::format("hero_{}", p.hero_id);
    const HeroAsset* hero = nullptr;
    if (heroes) {
      if (auto it = heroes->find(p.hero_id); it != heroes->end()) hero = &it->second;
    }
    c.hero_name = hero ? hero->name : p.hero_id == 0 ? std::string("Hero") : fmt::format("Hero {}", p.hero_id);
    c.player_name = std::string(shown_player_name(p.persona_name));
    c.account_id = p.account_id;
    c.hero_id = p.hero_id;
    // Account 0 must not match: roster_from_snapshot_players gives it to players without an
    // account, and with no user known each of them would be marked as the user.
    c.is_user = user_account != 0 && user_account == p.account_id;
    c.hero_updating = hero_updating(heroes, heroes_updating, p.hero_id);
    out.push_back(std::move(c));
  }
  return out;
}

std::vector<MatchRosterPlayer> roster_from_snapshot_players(std::span<const LocalSnapshotPlayer> players, size_t limit,
                                                            uint32_t first_slot, uint8_t team) {
  std::vector<MatchRosterPlayer> out;
  const size_t n = std::min(limit, players.size());
  for (size_t i = 0; i < n; ++i) {
    const LocalSnapshotPlayer& p = players[i];
    MatchRosterPlayer m;
    m.account_id = p.account_id.value_or(0);
    m.hero_id = p.hero_id.value_or(0);
    m.team = team;
    // The slot follows the place in the list: with first_slot 6 the third player gets 8.
    m.player_slot = first_slot + static_cast<uint32_t>(i);
    m.persona_name = p.name;
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace vv
