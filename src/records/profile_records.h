#pragma once
// A player's profile: the three community-API answers it is built from, and the program's
// own summary cached as cache/players/profile_v1_{account}.json.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "src/core/result.h"
#include "src/records/json/record_descriptor.h"
#include "src/records/match_history_entry.h"
#include "src/records/service_failure.h"

namespace vv {

struct PlayerSteamInfo {
  uint32_t account_id = 0;
  std::string personaname;
  std::string profileurl;  // addresses are data only; fetchers check them
  std::string avatar;
  std::string avatarmedium;
  std::string avatarfull;
  bool operator==(const PlayerSteamInfo&) const = default;
};

// A rank estimate of /v1/players/mmr: the API works it out from the average badges of the
// player's recent matches; the in-game rank itself is not public.
struct PlayerRankInfo {
  uint32_t account_id = 0;
  uint32_t badge = 0;    // the answer's `rank`, e.g. 114
  uint32_t rank = 0;     // the tier: the answer's `division`
  uint32_t subrank = 0;  // the answer's `division_tier`
  bool operator==(const PlayerRankInfo&) const = default;
};

struct PlayerHeroStat {
  uint32_t account_id = 0;
  uint32_t hero_id = 0;
  uint32_t matches_played = 0;
  uint32_t wins = 0;
  uint32_t kills = 0;
  uint32_t deaths = 0;
  uint32_t assists = 0;
  uint64_t last_played = 0;
  uint64_t time_played = 0;
  bool operator==(const PlayerHeroStat&) const = default;
};

struct HeroProfileStat {
  uint32_t hero_id = 0;
  uint32_t games = 0;
  uint32_t wins = 0;
  float winrate = 0;
  float kda = 0;
  bool operator==(const HeroProfileStat&) const = default;
};

inline constexpr const char* kDefaultRankName = "Unranked";
inline constexpr const char* kDefaultRankColor = "#6B7280";
inline constexpr const char* kNoFavoriteHeroName = "\u2014";

struct LocalProfileSummary {
  uint32_t account_id = 0;  // 0: no player
  std::string persona_name;
  std::optional<std::string> avatar_url;
  uint32_t rank_tier = 0;
  uint32_t rank_subrank = 0;
  std::string rank_name = kDefaultRankName;
  std::string rank_color = kDefaultRankColor;
  std::optional<uint32_t> favorite_hero_id;
  std::string favorite_hero_name = kNoFavoriteHeroName;
  uint32_t favorite_hero_games = 0;
  float favorite_hero_winrate = 0;
  float favorite_hero_kda = 0;
  std::unordered_map<uint32_t, HeroProfileStat> hero_stats_by_id;
  std::vector<uint32_t> top_3_hero_ids;
  std::vector<MatchHistoryEntry> recent_matches;
  std::vector<MatchHistoryEntry> all_matches;
  uint32_t total_games = 0;
  bool loading = false;
  std::optional<std::string> error;  // the player's text: a sentence and the technical line
  // What `error` was made from, when a service failed, and why the match history itself was
  // not refreshed when it was not (neither saved: a run's own).
  std::optional<ServiceFailure> failure;
  std::optional<ServiceFailure> history_failure;
  // What the player is told once with this answer (a saved history that did not read, set
  // aside); a run's own, never saved.
  std::optional<std::string> notice;
  bool operator==(const LocalProfileSummary&) const = default;
};

const json::RecordDescriptor<PlayerSteamInfo>& json_descriptor(const PlayerSteamInfo*);
const json::RecordDescriptor<PlayerRankInfo>& json_descriptor(const PlayerRankInfo*);
const json::RecordDescriptor<PlayerHeroStat>& json_descriptor(const PlayerHeroStat*);
const json::RecordDescriptor<HeroProfileStat>& json_descriptor(const HeroProfileStat*);
const json::RecordDescriptor<LocalProfileSummary>& json_descriptor(const LocalProfileSummary*);

// Answer bodies: one JSON array each.
Result<std::vector<PlayerSteamInfo>> read_player_steam_infos(std::string_view body);
Result<std::vector<PlayerRankInfo>> read_player_rank_infos(std::string_view body);
Result<std::vector<PlayerHeroStat>> read_player_hero_stats(std::string_view body);

// One summary from the whole text of a cache file.
Result<LocalProfileSummary> deserialize_local_profile_summary(std::string_view text);
// The `hero_stats_by_id` object: member names are hero ids in decimal; any other name fails
// with "invalid type: string \"{name}\", expected u32".
Status deserialize_hero_profile_stat(json::JsonSource& src, std::unordered_map<uint32_t, HeroProfileStat>& out);
// Writes the `hero_stats_by_id` member, heroes in ascending id order.
void serialize_hero_stats_by_id(json::JsonWriter& w, const std::unordered_map<uint32_t, HeroProfileStat>& stats);

// The cache text: one compact object with all 19 members. A non-finite float is written as
// 0.0 so the file always reads back.
std::string serialize_local_profile_summary(const LocalProfileSummary& summary);

// "profile_v1_{account}.json" in cache/players.
inline constexpr const char* kPlayersCacheFolder = "cache/players";
std::string profile_cache_file_name(uint32_t account_id);
std::filesystem::path profile_cache_path(const std::filesystem::path& data_dir, uint32_t account_id);
Status save_profile_cache(const std::filesystem::path& path, const LocalProfileSummary& summary);
// "Failed reading cache {}: {}" / "Failed parsing cache {}: {}".
Result<LocalProfileSummary> load_profile_cache(const std::filesystem::path& path);

}  // namespace vv
