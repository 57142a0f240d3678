/*
 * Maps match details and row extras to compact JSON cache files and back. Descriptors tie each
 * JSON key to a struct member, and the cache readers and array codecs work from them. To load, a
 * caller builds a path with the path functions and passes it to a deserialize function; to save,
 * the serialize functions build the whole text in memory before it goes to the file writer. Player
 * arrays pass through the small functions that the descriptors name as readers.
 */
#include "src/records/match_detail_cache.h"

#include <fmt/format.h>

#include "src/records/json/cache_file.h"

namespace vv {

using json::RecordDescriptor;

// The pointer argument is unnamed and never read: its type alone selects the overload.
const RecordDescriptor<CachedMatchPlayer>& json_descriptor(const CachedMatchPlayer*) {
  using T = CachedMatchPlayer;
  // Built once, on the first call, and kept for the rest of the program, so the returned reference
  // stays valid. The key strings are the file format: renaming one here stops matching the key in
  // files already on disk.
  static const auto d = RecordDescriptor<T>("CachedMatchPlayer")
                            .required("account_id", &T::account_id)
                            .optional("name", &T::name)
                            .required("player_slot", &T::player_slot)
                            .required("team", &T::team)
                            .required("hero_id", &T::hero_id)
                            .required("kills", &T::kills)
                            .required("deaths", &T::deaths)
                            .required("assists", &T::assists)
                            .required("net_worth", &T::net_worth)
                            .required("level", &T::level)
                            .required("player_damage", &T::player_damage)
                            .required("objective_damage", &T::objective_damage)
                            .required("healing_done", &T::healing_done)
                            .defaulted("end_items", &T::end_items)
                            .defaulted("purchases", &T::purchases);
  return d;
}

const RecordDescriptor<CachedMatchDetail>& json_descriptor(const CachedMatchDetail*) {
  using T = CachedMatchDetail;
  // reader() belongs to the member named just before it, here players, so the two calls must stay
  // together.
  static const auto d = RecordDescriptor<T>("CachedMatchDetail")
                            .required("match_id", &T::match_id)
                            .required("duration_s", &T::duration_s)
                            .required("winning_team", &T::winning_team)
                            .required("players", &T::players)
                            .reader(deserialize_cached_match_player);
  return d;
}

const RecordDescriptor<MatchRosterPlayer>& json_descriptor(const MatchRosterPlayer*) {
  using T = MatchRosterPlayer;
  static const auto d = RecordDescriptor<T>("MatchRosterPlayer")
                            .required("account_id", &T::account_id)
                            .required("hero_id", &T::hero_id)
                            .required("team", &T::team)
                            .required("player_slot", &T::player_slot)
                            .required("persona_name", &T::persona_name);
  return d;
}

const RecordDescriptor<MatchRowExtra>& json_descriptor(const MatchRowExtra*) {
  using T = MatchRowExtra;
  // Both rosters share one reader, and each needs its own reader() call directly after its member.
  // The same keys are written by hand in serialize_match_row_extra, so a member added here must be
  // added there too.
  static const auto d = RecordDescriptor<T>("MatchRowExtra")
                            .required("end_items", &T::end_items)
                            .optional("mode_label", &T::mode_label)
                            .defaulted("friendly", &T::friendly)
                            .reader(deserialize_match_roster_player)
                            .defaulted("enemy", &T::enemy)
                            .reader(deserialize_match_roster_player);
  return d;
}

// Match 42 gives "detail_v2_42.json". Changing the version part makes files stored under the old
// name no longer found.
std::string match_detail_file_name(uint64_t match_id) { return fmt::format("detail_v2_{}.json", match_id); }

// The underscore between the ids keeps names distinct: match 4 with account 27 gives
// "row_extra_v1_4_27.json", match 42 with account 7 gives "row_extra_v1_42_7.json".
std::string match_row_extra_file_name(uint64_t match_id, uint32_t account_id) {
  return fmt::format("row_extra_v1_{}_{}.json", match_id, account_id);
}

// Only joins path parts and touches no disk. The folder constant must stay relative, since an
// absolute right-hand side would replace data_dir.
std::filesystem::path match_detail_cache_path(const std::filesystem::path& data_dir, uint64_t match_id) {
  return data_dir / kMatchCacheFolder / match_detail_file_name(match_id);
}

std::filesystem::path match_row_extra_cache_path(const std::filesystem::path& data_dir, uint64_t match_id,
                                                 uint32_t account_id) {
  return data_dir / kMatchCacheFolder / match_row_extra_file_name(match_id, account_id);
}

Result<CachedMatchDetail> deserialize_cached_match_detail(const std::filesystem::path& path) {
  Result<CachedMatchDetail> detail = json::read_cache_file<CachedMatchDetail>(path);
  // Clears the old placeholder names in the loaded copy only. For account 7, "Player 7" becomes
  // none while "Player 8" stays as a real name; account 0 keeps whatever it has. A failed read
  // skips the loop and is returned with its error.
  if (detail)
    for (CachedMatchPlayer& p : detail->players)
      if (p.name && p.account_id != 0 && *p.name == fmt::format("Player {}", p.account_id)) p.name.reset();
  return detail;
}

Result<MatchRowExtra> deserialize_match_row_extra(const std::filesystem::path& path) {
  return json::read_cache_file<MatchRowExtra>(path);
}

Status deserialize_cached_match_player(json::JsonSource& src, std::vector<CachedMatchPlayer>& out) {
  return json::JsonCodec<std::vector<CachedMatchPlayer>>::read(src, out);
}

Status deserialize_match_roster_player(json::JsonSource& src, std::vector<MatchRosterPlayer>& out) {
  return json::JsonCodec<std::vector<MatchRosterPlayer>>::read(src, out);
}

// Writes a member, so the writer must be inside an open object. An empty span still gives the key
// with an empty array.
void serialize_match_roster_player(json::JsonWriter& w, std::string_view key,
                                   std::span<const MatchRosterPlayer> players) {
  w.key(key);
  w.begin_array();
  for (const auto& p : players) json::json_write(w, p);
  w.end_array();
}

std::string serialize_cached_match_detail(const CachedMatchDetail& detail) { return json::write_json(detail); }

std::string serialize_match_row_extra(const MatchRowExtra& extra) {
  json::JsonWriter w(json::JsonLayout::Compact);
  w.begin_object();
  w.key("end_items");
  json::json_write(w, extra.end_items);
  // The key goes out before the optional is looked at, so the member is present whether or not a
  // label is set.
  w.key("mode_label");
  json::json_write(w, extra.mode_label);
  serialize_match_roster_player(w, "friendly", extra.friendly);
  serialize_match_roster_player(w, "enemy", extra.enemy);
  w.end_object();
  return w.take();
}

// The status of the file write is passed on unchanged, so the caller decides whether a failed save
// matters.
Status save_cached_match_detail(const std::filesystem::path& path, const CachedMatchDetail& detail) {
  return json::write_text_file(path, serialize_cached_match_detail(detail));
}

Status save_match_row_extra(const std::filesystem::path& path, const MatchRowExtra& extra) {
  return json::write_text_file(path, serialize_match_row_extra(extra));
}

}  // namespace vv
