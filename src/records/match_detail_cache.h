#pragma once
// Disk caches of single matches: the match detail (one file per match) and the extra data of
// one history row (one file per match and account), both in cache/matches.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"
#include "src/records/json/record_descriptor.h"
#include "src/records/match_metadata.h"

namespace vv {

struct CachedMatchPlayer {
  uint32_t account_id = 0;
  // None while the player's Steam name is not known (its ask failed or is not answered yet).
  // Files written before it was optional hold "Player {account}" there: read as none.
  std::optional<std::string> name;
  uint32_t player_slot = 0;
  uint8_t team = 0;
  uint32_t hero_id = 0;
  uint32_t kills = 0;
  uint32_t deaths = 0;
  uint32_t assists = 0;
  uint32_t net_worth = 0;
  uint32_t level = 0;
  uint32_t player_damage = 0;
  uint32_t objective_damage = 0;
  uint32_t healing_done = 0;
  std::vector<uint32_t> end_items;
  // The unsold purchases, kept while the item list lacked some of them (a game patch newer than
  // the list, or no list yet): the end items are made again from them once it knows them, with
  // no new ask of the match. Empty: the end items are whole.
  std::vector<RawMatchItemPurchase> purchases;
  bool operator==(const CachedMatchPlayer&) const = default;
};

struct CachedMatchDetail {
  uint64_t match_id = 0;
  uint32_t duration_s = 0;
  uint8_t winning_team = 0;
  std::vector<CachedMatchPlayer> players;
  bool operator==(const CachedMatchDetail&) const = default;
};

struct MatchRosterPlayer {
  uint32_t account_id = 0;
  uint32_t hero_id = 0;
  uint8_t team = 0;
  uint32_t player_slot = 0;
  std::string persona_name;
  bool operator==(const MatchRosterPlayer&) const = default;
};

struct MatchRowExtra {
  std::vector<uint32_t> end_items;
  std::optional<std::string> mode_label;
  std::vector<MatchRosterPlayer> friendly;  // at most 6 from the producer
  std::vector<MatchRosterPlayer> enemy;     // at most 6 from the producer
  bool operator==(const MatchRowExtra&) const = default;
};

const json::RecordDescriptor<CachedMatchPlayer>& json_descriptor(const CachedMatchPlayer*);
const json::RecordDescriptor<CachedMatchDetail>& json_descriptor(const CachedMatchDetail*);
const json::RecordDescriptor<MatchRosterPlayer>& json_descriptor(const MatchRosterPlayer*);
const json::RecordDescriptor<MatchRowExtra>& json_descriptor(const MatchRowExtra*);

inline constexpr const char* kMatchCacheFolder = "cache/matches";
// File names from typed ids only: "detail_v2_{match}.json", "row_extra_v1_{match}_{account}.json".
std::string match_detail_file_name(uint64_t match_id);
std::string match_row_extra_file_name(uint64_t match_id, uint32_t account_id);
// The same inside <data dir>/cache/matches.
std::filesystem::path match_detail_cache_path(const std::filesystem::path& data_dir, uint64_t match_id);
std::filesystem::path match_row_extra_cache_path(const std::filesystem::path& data_dir, uint64_t match_id,
                                                 uint32_t account_id);

// Cache readers: "Failed reading cache {}: {}" or "Failed parsing cache {}: {}". The file is
// never changed by a read.
Result<CachedMatchDetail> deserialize_cached_match_detail(const std::filesystem::path& path);
Result<MatchRowExtra> deserialize_match_row_extra(const std::filesystem::path& path);
// The `players` array of a detail; one bad row fails the whole file.
Status deserialize_cached_match_player(json::JsonSource& src, std::vector<CachedMatchPlayer>& out);
// One JSON array of roster players (`friendly`, `enemy`).
Status deserialize_match_roster_player(json::JsonSource& src, std::vector<MatchRosterPlayer>& out);

// Writes one member: the key, then the array of roster players.
void serialize_match_roster_player(json::JsonWriter& w, std::string_view key,
                                   std::span<const MatchRosterPlayer> players);

// Compact texts of the two files.
std::string serialize_cached_match_detail(const CachedMatchDetail& detail);
std::string serialize_match_row_extra(const MatchRowExtra& extra);
// Writers: parent folders created (failure ignored), whole file replaced atomically; the
// error is the file error's text.
Status save_cached_match_detail(const std::filesystem::path& path, const CachedMatchDetail& detail);
Status save_match_row_extra(const std::filesystem::path& path, const MatchRowExtra& extra);

}  // namespace vv
