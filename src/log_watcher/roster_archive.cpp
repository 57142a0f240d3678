#include "src/log_watcher/roster_archive.h"

#include <algorithm>

#include "src/log_watcher/console_watcher.h"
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

namespace {

size_t shared_individual_ids(const ArchivedRoster& record, const std::vector<uint64_t>& ids) {
  size_t n = 0;
  for (const auto& [name, id] : record.roster_map)
    if (is_individual_steam_id(id) && std::find(ids.begin(), ids.end(), id) != ids.end()) ++n;
  return n;
}

bool fits(const ArchivedRoster& record, std::optional<uint64_t> match_id, const std::vector<uint64_t>& ids) {
  if (ids.empty()) return match_id && record.match_id == match_id;
  if (record.match_id && match_id) return record.match_id == match_id;
  return shared_individual_ids(record, ids) >= 3;
}

void save_archive(ConsoleWatcher& watcher) {
  if (!watcher.archive_path) return;
  std::string text = roster_archive_text(watcher.archive);
  if (watcher.archive_written && *watcher.archive_written == text) return;
  if (json::write_text_file(*watcher.archive_path, text)) watcher.archive_written = std::move(text);
}

}  // namespace

void write_roster_archive(ConsoleWatcher& watcher, std::optional<uint64_t> match_id, const PlayersByName& roster_map,
                          uint64_t now) {
  if (roster_map.size() < 2) return;
  std::vector<uint64_t> ids;
  for (const auto& [name, id] : roster_map)
    if (is_individual_steam_id(id)) ids.push_back(id);

  auto& archive = watcher.archive;
  auto it = std::find_if(archive.begin(), archive.end(), [&](const ArchivedRoster& r) { return fits(r, match_id, ids); });
  if (it != archive.end()) {
    ArchivedRoster record = std::move(*it);
    archive.erase(it);
    if (!record.match_id) record.match_id = match_id;
    for (const auto& [name, id] : roster_map) record.roster_map.insert_or_assign(name, id);
    record.updated_epoch_s = now;
    archive.insert(archive.begin(), std::move(record));
  } else {
    archive.insert(archive.begin(), ArchivedRoster{match_id, roster_map, now});
    if (archive.size() > kMaxArchivedRosters) archive.resize(kMaxArchivedRosters);
  }
  save_archive(watcher);
}

void archive_roster_snapshot(ConsoleWatcher& watcher, const LogWatcherState& state) {
  if (!state.from_log && state.players_by_name.size() >= 2)
    write_roster_archive(watcher, state.current_match_id, state.players_by_name, state.last_event_at);

  if (watcher.pending_capture) {
    const bool over = state.from_log || state.phase != LivePhase::InMatch || !state.current_match_id ||
                      !watcher.pending_capture->current_match_id ||
                      *watcher.pending_capture->current_match_id != *state.current_match_id;
    if (over) {
      watcher.finished_captures.push_back(std::move(*watcher.pending_capture));
      watcher.pending_capture.reset();
    }
  }
  if (state.phase == LivePhase::InMatch && !state.from_log && state.current_match_id &&
      (!state.friendly.empty() || !state.enemy.empty()))
    watcher.pending_capture = make_roster_snapshot(state);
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
    const bool fit = state.current_match_id && r.match_id ? *r.match_id == *state.current_match_id
                                                          : names_found(r) >= 2;
    if (fit) {
      chosen = &r;
      break;
    }
  }
  if (!chosen) return false;

  if (!state.current_match_id) state.current_match_id = chosen->match_id;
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
  return missing() < before;
}

}  // namespace vv
