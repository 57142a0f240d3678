/*
 * Maps a player's profile data between JSON and the program's records, and keeps the finished
 * summary in a cache file per account. The descriptors decide which members are read, which must
 * be present and what is written; the read, serialize and cache functions are thin calls that find
 * them by record type. Three answers are only read here, while LocalProfileSummary goes both ways,
 * so its descriptor is also the format of the cache file.
 */
#include "src/records/profile_records.h"

#include <fmt/format.h>

#include "src/records/json/cache_file.h"

namespace vv {

using json::RecordDescriptor;

// Only the account id must be present; a player without pictures or profile address still reads,
// with empty strings.
const RecordDescriptor<PlayerSteamInfo>& json_descriptor(const PlayerSteamInfo*) {
  using T = PlayerSteamInfo;
  static const auto d = RecordDescriptor<T>("PlayerSteamInfo")
                            .required("account_id", &T::account_id)
                            .defaulted("personaname", &T::personaname)
                            .defaulted("profileurl", &T::profileurl)
                            .defaulted("avatar", &T::avatar)
                            .defaulted("avatarmedium", &T::avatarmedium)
                            .defaulted("avatarfull", &T::avatarfull);
  return d;
}

// JSON names and field names are crossed. For badge 114 the answer holds rank 114, division 11 and
// division_tier 4, which land in badge, rank and subrank. All are uint32_t, so binding "rank" to
// T::rank would compile and put 114 where the tier 11 belongs.
const RecordDescriptor<PlayerRankInfo>& json_descriptor(const PlayerRankInfo*) {
  using T = PlayerRankInfo;
  // The estimate's `rank` is the badge number (tier * 10 + subrank), `division` the tier and
  // `division_tier` the subrank.
  static const auto d = RecordDescriptor<T>("PlayerRankInfo")
                            .required("account_id", &T::account_id)
                            .defaulted("rank", &T::badge)
                            .defaulted("division", &T::rank)
                            .defaulted("division_tier", &T::subrank);
  return d;
}

// Account and hero together identify a row, so both are required; the counters start from 0 when
// left out.
const RecordDescriptor<PlayerHeroStat>& json_descriptor(const PlayerHeroStat*) {
  using T = PlayerHeroStat;
  static const auto d = RecordDescriptor<T>("PlayerHeroStat")
                            .required("account_id", &T::account_id)
                            .required("hero_id", &T::hero_id)
                            .defaulted("matches_played", &T::matches_played)
                            .defaulted("wins", &T::wins)
                            .defaulted("kills", &T::kills)
                            .defaulted("deaths", &T::deaths)
                            .defaulted("assists", &T::assists)
                            .defaulted("last_played", &T::last_played)
                            .defaulted("time_played", &T::time_played);
  return d;
}

// Unlike the summary around it, an entry must carry all five members, so adding another required
// one here would make cache files written before it fail to load.
const RecordDescriptor<HeroProfileStat>& json_descriptor(const HeroProfileStat*) {
  using T = HeroProfileStat;
  static const auto d = RecordDescriptor<T>("HeroProfileStat")
                            .required("hero_id", &T::hero_id)
                            .required("games", &T::games)
                            .required("wins", &T::wins)
                            .required("winrate", &T::winrate)
                            .required("kda", &T::kda);
  return d;
}

namespace {

// Gives the map writer the plain function signature that writer() takes, and is shared with
// serialize_hero_stats_by_id so that both produce the same value.
void write_hero_stats_value(json::JsonWriter& w, const std::unordered_map<uint32_t, HeroProfileStat>& stats) {
  json::json_write(w, stats);  // members in ascending hero id order
}

}  // namespace

// Every member is defaulted, so a cache file that lacks some of them still loads with the struct's
// initial values, such as "Unranked" for the name. The fields failure, history_failure and notice
// are not listed: they are dropped on saving and empty after loading, so a summary that had one
// set does not compare equal to its reloaded copy. Each reader() or writer() belongs to the member
// just before it.
const RecordDescriptor<LocalProfileSummary>& json_descriptor(const LocalProfileSummary*) {
  using T = LocalProfileSummary;
  static const auto d = RecordDescriptor<T>("LocalProfileSummary")
                            .defaulted("account_id", &T::account_id)
                            .defaulted("persona_name", &T::persona_name)
                            .defaulted("avatar_url", &T::avatar_url)
                            .defaulted("rank_tier", &T::rank_tier)
                            .defaulted("rank_subrank", &T::rank_subrank)
                            .defaulted("rank_name", &T::rank_name)
                            .defaulted("rank_color", &T::rank_color)
                            .defaulted("favorite_hero_id", &T::favorite_hero_id)
                            .defaulted("favorite_hero_name", &T::favorite_hero_name)
                            .defaulted("favorite_hero_games", &T::favorite_hero_games)
                            .defaulted("favorite_hero_winrate", &T::favorite_hero_winrate)
                            .defaulted("favorite_hero_kda", &T::favorite_hero_kda)
                            .defaulted("hero_stats_by_id", &T::hero_stats_by_id)
                            .reader(deserialize_hero_profile_stat)
                            .writer(write_hero_stats_value)
                            .defaulted("top_3_hero_ids", &T::top_3_hero_ids)
                            .defaulted("recent_matches", &T::recent_matches)
                            .reader(deserialize_match_history_entry)
                            .defaulted("all_matches", &T::all_matches)
                            .reader(deserialize_match_history_entry)
                            .defaulted("total_games", &T::total_games)
                            .defaulted("loading", &T::loading)
                            .defaulted("error", &T::error);
  return d;
}

Result<std::vector<PlayerSteamInfo>> read_player_steam_infos(std::string_view body) {
  return json::read_json<std::vector<PlayerSteamInfo>>(body);
}

Result<std::vector<PlayerRankInfo>> read_player_rank_infos(std::string_view body) {
  return json::read_json<std::vector<PlayerRankInfo>>(body);
}

Result<std::vector<PlayerHeroStat>> read_player_hero_stats(std::string_view body) {
  return json::read_json<std::vector<PlayerHeroStat>>(body);
}

// Takes text already in memory; load_profile_cache does the same from a path, with errors that
// name the file.
Result<LocalProfileSummary> deserialize_local_profile_summary(std::string_view text) {
  return json::read_json<LocalProfileSummary>(text);
}

// Reads the whole map, not a single entry; the summary's descriptor uses it for
// "hero_stats_by_id".
Status deserialize_hero_profile_stat(json::JsonSource& src, std::unordered_map<uint32_t, HeroProfileStat>& out) {
  return json::json_read(src, out);
}

// Writes key and value but no braces, so the caller must have an object open on the writer.
void serialize_hero_stats_by_id(json::JsonWriter& w, const std::unordered_map<uint32_t, HeroProfileStat>& stats) {
  w.key("hero_stats_by_id");
  write_hero_stats_value(w, stats);
}

std::string serialize_local_profile_summary(const LocalProfileSummary& summary) { return json::write_json(summary); }

std::string profile_cache_file_name(uint32_t account_id) { return fmt::format("profile_v1_{}.json", account_id); }

// For account 7 this gives cache/players/profile_v1_7.json under data_dir. Changing the folder or
// the name pattern leaves the files saved before unread.
std::filesystem::path profile_cache_path(const std::filesystem::path& data_dir, uint32_t account_id) {
  return data_dir / kPlayersCacheFolder / profile_cache_file_name(account_id);
}

// Saves exactly the text of serialize_local_profile_summary, so the file and that function cannot
// drift apart.
Status save_profile_cache(const std::filesystem::path& path, const LocalProfileSummary& summary) {
  return json::write_text_file(path, serialize_local_profile_summary(summary));
}

Result<LocalProfileSummary> load_profile_cache(const std::filesystem::path& path) {
  return json::read_cache_file<LocalProfileSummary>(path);
}

}  // namespace vv
