#include "src/api/history_rows.h"

#include <algorithm>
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
  if (!m.empty() && m != "invalid") return ascii_upper(m_trim);
  if (!g.empty() && g != "invalid") return ascii_upper(g_trim);
  return std::nullopt;
}

std::unordered_map<uint64_t, int32_t> history_game_modes(const std::filesystem::path& cache_dir, uint32_t account_id) {
  std::unordered_map<uint64_t, int32_t> modes;
  auto rows = json::read_cache_file<std::vector<MatchHistoryEntry>>(cache_dir / "players" /
                                                                    history_cache_file_name(account_id));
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

std::vector<uint32_t> unnamed_player_accounts(const std::vector<MatchItemsMeta>& matches, const PlayerNameCache& names) {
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

asio::awaitable<HistoryRowsAnswer> build_history_rows(std::vector<uint64_t> match_ids, uint32_t account_id,
                                                      ApiContext& ctx, const ItemCatalog& items) {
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
  if (missing.empty()) co_return answer;

  const auto names_path = steam_names_cache_path(ctx.cache_dir);
  PlayerNameCache names;
  if (auto cached = json::read_cache_file<PlayerNameCache>(names_path)) names = std::move(*cached);

  const std::string& base = ctx.endpoints.community_api;
  std::vector<MatchItemsMeta> fetched;
  for (const auto& [mode, ids] : metadata_batches_by_mode(missing, history_game_modes(ctx.cache_dir, account_id))) {
    for (size_t at = 0; at < ids.size(); at += kMetadataBatch) {
      const auto batch = std::span<const uint64_t>(ids).subspan(at, std::min(kMetadataBatch, ids.size() - at));
      auto got = co_await get_json_entries<MatchItemsMeta>(ctx, bulk_items_url(base, batch, mode));
      if (got) {
        std::move(got->begin(), got->end(), std::back_inserter(fetched));
      } else if (!is_not_found(got.error())) {  // 404 "No matches found": not stored yet
        answer.unanswered.insert(answer.unanswered.end(), batch.begin(), batch.end());
        keep_longest_wait(answer.wait, got.error().wait);
      }
    }
  }

  const std::vector<uint32_t> unnamed = unnamed_player_accounts(fetched, names);
  std::unordered_set<uint32_t> unnamed_failed;  // their names' batch failed
  bool names_changed = false;
  for (size_t at = 0; at < unnamed.size(); at += kSteamNameBatch) {
    const auto batch = std::span<const uint32_t>(unnamed).subspan(at, std::min(kSteamNameBatch, unnamed.size() - at));
    auto got = co_await get_json_entries<PlayerSteamInfo>(
        ctx, fmt::format("{}/v1/players/steam?account_ids={}", base, join_ids(batch)));
    if (!got) {
      unnamed_failed.insert(batch.begin(), batch.end());
      keep_longest_wait(answer.wait, got.error().wait);
      continue;
    }
    for (const PlayerSteamInfo& s : *got) {
      if (s.personaname.empty()) continue;
      names.insert_or_assign(s.account_id, s.personaname);
      names_changed = true;
    }
  }
  if (names_changed) {
    make_folder(names_path.parent_path());
    (void)json::write_cache_file(names_path, names);  // a failed cache write is not reported
  }

  for (const MatchItemsMeta& m : fetched) {
    auto row = row_from_items_meta(m, account_id, names, items);
    if (!row) continue;
    const bool names_missing = std::any_of(m.players.begin(), m.players.end(), [&](const MatchItemsPlayer& p) {
      return unnamed_failed.contains(p.account_id);
    });
    if (names_missing) answer.unanswered.push_back(m.match_id);
    // Without the item list the end items are unknown, not none, and a row without its players'
    // names is partial: neither is kept on disk, so that a later ask fills them in.
    if (!items.empty() && !names_missing) {
      const auto path = row_extra_cache_path(ctx.cache_dir, m.match_id, account_id);
      make_folder(path.parent_path());
      (void)save_match_row_extra(path, *row);
    }
    rows.insert_or_assign(m.match_id, std::move(*row));
  }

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
