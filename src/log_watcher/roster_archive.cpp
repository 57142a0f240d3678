/*
 * Fills in SteamIDs that the live rosters lack, using name maps saved from earlier bridge lines.
 * An archived roster is picked by match id or by shared names, its map is merged into the state's
 * own, and rows without an id are then looked up there. Reading and writing the list as text are
 * thin wrappers over the JSON layer, which takes the field names from the descriptor.
 */
#include "src/log_watcher/roster_archive.h"

#include <algorithm>

#include "src/records/json/cache_file.h"
#include "src/steam/steam_id.h"

namespace vv {

const json::RecordDescriptor<ArchivedRoster>& json_descriptor(const ArchivedRoster*) {
  static const auto d = json::RecordDescriptor<ArchivedRoster>("ArchivedRoster")
                            .optional("match_id", &ArchivedRoster::match_id)
                            .required("roster_map", &ArchivedRoster::roster_map)
                            .defaulted("updated_epoch_s", &ArchivedRoster::updated_epoch_s);
  return d;
}

std::vector<ArchivedRoster> read_roster_archive(const std::filesystem::path& path) {
  auto records = json::read_cache_file<std::vector<ArchivedRoster>>(path);
  if (!records) return {};
  return std::move(*records);
}

std::string roster_archive_text(const std::vector<ArchivedRoster>& archive) {
  return json::write_json(archive, json::JsonLayout::Compact);
}

bool apply_roster_archive(LogWatcherState& state, const std::vector<ArchivedRoster>& records) {
  std::vector<const std::string*> names;
  for (const auto* list : {&state.friendly, &state.enemy})
    for (const RosterEntry& e : *list) names.push_back(&e.name);
  if (names.empty() || records.empty()) return false;

  const auto names_found = [&](const ArchivedRoster& r) {
    size_t n = 0;
    for (const std::string* name : names)
      if (steam_id_for_name(r.roster_map, *name)) ++n;
    return n;
  };
  const ArchivedRoster* chosen = nullptr;
  for (const ArchivedRoster& r : records) {
    // When both match ids are known they alone decide, so a different id rejects a record however
    // many names agree. Otherwise two roster rows must be found in its map; one shared name is not
    // enough.
    const bool fit = state.current_match_id && r.match_id ? *r.match_id == *state.current_match_id
                                                          : names_found(r) >= 2;
    if (fit) {
      chosen = &r;
      break;
    }
  }
  if (!chosen) return false;

  if (!state.current_match_id) state.current_match_id = chosen->match_id;
  // try_emplace leaves a name the live state already maps untouched, so archived ids only fill
  // gaps.
  for (const auto& [name, id] : chosen->roster_map) state.players_by_name.try_emplace(name, id);

  const auto missing = [&] {
    size_t n = 0;
    for (const auto* list : {&state.friendly, &state.enemy})
      for (const RosterEntry& e : *list)
        if (!e.steam_id_64) ++n;
    return n;
  };
  const size_t before = missing();
  for (auto* list : {&state.friendly, &state.enemy}) {
    for (RosterEntry& e : *list) {
      if (e.steam_id_64) continue;
      if (auto id = steam_id_for_name(state.players_by_name, e.name)) {
        e.steam_id_64 = *id;
        e.account_id = account_id_for_steam_id(*id);
      }
    }
  }
  // With 5 rows missing before and 3 after, this is true; a newly adopted match id or name alone
  // does not count.
  return missing() < before;
}

}  // namespace vv
