#pragma once
// The community API's match records: one match's metadata, the items of the players of
// several matches, the matches being played now and the average badges of several matches.
// Read only. The API makes the metadata and the active matches from protobuf messages and
// sends every unset field as null: every member reads null as absent (its default), so one
// unset field never fails a whole answer; a zero id stands for an unset one.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "src/core/result.h"
#include "src/records/json/json_value.h"
#include "src/records/json/record_descriptor.h"

namespace vv {

struct RawMatchPlayerStat {
  uint32_t net_worth = 0;
  uint32_t player_damage = 0;
  uint32_t boss_damage = 0;
  uint32_t player_healing = 0;
  uint32_t self_healing = 0;
  uint32_t teammate_healing = 0;
  uint32_t player_barriering = 0;
  bool operator==(const RawMatchPlayerStat&) const = default;
};

struct RawMatchItemPurchase {
  uint32_t item_id = 0;
  uint32_t game_time_s = 0;
  uint32_t sold_time_s = 0;  // 0: not sold
  bool operator==(const RawMatchItemPurchase&) const = default;
};

struct RawMatchMetaPlayer {
  uint32_t account_id = 0;
  uint32_t player_slot = 0;
  uint8_t team = 0;
  uint32_t hero_id = 0;
  uint32_t kills = 0;
  uint32_t deaths = 0;
  uint32_t assists = 0;
  uint32_t net_worth = 0;
  uint32_t level = 0;
  std::vector<RawMatchItemPurchase> items;
  std::vector<RawMatchPlayerStat> stats;
  bool operator==(const RawMatchMetaPlayer&) const = default;
};

struct RawMatchInfo {
  uint64_t match_id = 0;
  uint32_t duration_s = 0;
  uint8_t winning_team = 0;
  std::vector<RawMatchMetaPlayer> players;
  bool operator==(const RawMatchInfo&) const = default;
};

// The `{"match_info": ...}` shape of the metadata answer; only an object reads as it.
struct RawMatchMetadataWrapped {
  RawMatchInfo match_info;
  bool operator==(const RawMatchMetadataWrapped&) const = default;
};

// The metadata answer: Wrapped, else the bare RawMatchInfo.
struct RawMatchMetadataEnvelope : std::variant<RawMatchMetadataWrapped, RawMatchInfo> {
  using variant::variant;
  const RawMatchInfo& info() const;
};

struct MatchItemsPlayer {
  uint32_t account_id = 0;
  uint32_t hero_id = 0;
  uint32_t player_slot = 0;
  bool team = false;  // on team 1
  std::vector<RawMatchItemPurchase> items;
  bool operator==(const MatchItemsPlayer&) const = default;
};

struct MatchItemsMeta {
  uint64_t match_id = 0;
  std::optional<std::string> match_mode;
  std::optional<std::string> game_mode;
  std::vector<MatchItemsPlayer> players;
  bool operator==(const MatchItemsMeta&) const = default;
};

struct RawActivePlayer {
  uint32_t account_id = 0;
  uint8_t team = 0;
  uint32_t hero_id = 0;
  bool operator==(const RawActivePlayer&) const = default;
};

struct RawActiveMatch {
  uint64_t match_id = 0;
  uint64_t start_time = 0;
  uint32_t net_worth_team_0 = 0;
  uint32_t net_worth_team_1 = 0;
  std::optional<std::string> match_mode_parsed;
  std::optional<uint32_t> match_score;
  std::vector<RawActivePlayer> players;
  bool operator==(const RawActiveMatch&) const = default;
};

struct PreMmMatchMeta {
  uint64_t match_id = 0;
  std::optional<uint32_t> average_badge_team0;
  std::optional<uint32_t> average_badge_team1;
  std::optional<uint32_t> average_badge;
  bool operator==(const PreMmMatchMeta&) const = default;
};

const json::RecordDescriptor<RawMatchPlayerStat>& json_descriptor(const RawMatchPlayerStat*);
const json::RecordDescriptor<RawMatchItemPurchase>& json_descriptor(const RawMatchItemPurchase*);
const json::RecordDescriptor<RawMatchMetaPlayer>& json_descriptor(const RawMatchMetaPlayer*);
const json::RecordDescriptor<RawMatchInfo>& json_descriptor(const RawMatchInfo*);
const json::RecordDescriptor<RawMatchMetadataWrapped>& json_descriptor(const RawMatchMetadataWrapped*);
const json::UntaggedDescriptor<RawMatchMetadataEnvelope>& json_untagged(const RawMatchMetadataEnvelope*);
const json::RecordDescriptor<MatchItemsPlayer>& json_descriptor(const MatchItemsPlayer*);
const json::RecordDescriptor<MatchItemsMeta>& json_descriptor(const MatchItemsMeta*);
const json::RecordDescriptor<RawActivePlayer>& json_descriptor(const RawActivePlayer*);
const json::RecordDescriptor<RawActiveMatch>& json_descriptor(const RawActiveMatch*);
const json::RecordDescriptor<PreMmMatchMeta>& json_descriptor(const PreMmMatchMeta*);

// One RawMatchInfo from a buffered value (either shape of the envelope).
Result<RawMatchInfo> deserialize_raw_match_info(const json::JsonValue& value);
// The `players` arrays, each player with its nested arrays.
Status deserialize_raw_match_meta_player(json::JsonSource& src, std::vector<RawMatchMetaPlayer>& out);
Status deserialize_match_items_player(json::JsonSource& src, std::vector<MatchItemsPlayer>& out);
Status deserialize_raw_active_player(json::JsonSource& src, std::vector<RawActivePlayer>& out);
// Any one JSON value as a team flag: a non-negative integer other than 0, or a string whose
// trimmed text ends in "1", is true; everything else is false.
Status deserialize_team_flag(json::JsonSource& src, bool& out);

// Answer bodies.
Result<RawMatchInfo> read_match_metadata(std::string_view body);  // "/v1/matches/{match}/metadata"
Result<std::vector<MatchItemsMeta>> read_match_items_metas(std::string_view body);
Result<std::vector<PreMmMatchMeta>> read_pre_mm_match_metas(std::string_view body);
Result<std::vector<RawActiveMatch>> read_active_matches(std::string_view body);

}  // namespace vv

namespace vv::json {

// Wrapped reads from an object only: the array form does not apply to this shape.
template <>
struct JsonCodec<RawMatchMetadataWrapped> {
  static std::string expected() { return descriptor_of<RawMatchMetadataWrapped>().description(); }
  static Status read(JsonSource& s, RawMatchMetadataWrapped& v);
  static void write(JsonWriter& w, const RawMatchMetadataWrapped& v) {
    descriptor_of<RawMatchMetadataWrapped>().write(w, v);
  }
};

}  // namespace vv::json
