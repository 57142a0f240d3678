/*
 * Reads the metadata answer of one match into RawMatchInfo. The body is parsed as an envelope that
 * tries the wrapped shape before the bare one, and info() then hides which of the two arrived.
 * Descriptors for the nested records drive the parsing, and the wrapped shape has its own codec at
 * the end that accepts objects only.
 */
#include "src/records/match_metadata.h"

namespace vv {

using json::RecordDescriptor;

const RecordDescriptor<RawMatchPlayerStat>& json_descriptor(const RawMatchPlayerStat*) {
  using T = RawMatchPlayerStat;
  // null_as_absent() is set once for the whole record: a null net_worth leaves the member at 0
  // instead of failing the read.
  static const auto d = RecordDescriptor<T>("RawMatchPlayerStat")
                            .null_as_absent()
                            .defaulted("net_worth", &T::net_worth)
                            .defaulted("player_damage", &T::player_damage)
                            .defaulted("boss_damage", &T::boss_damage)
                            .defaulted("player_healing", &T::player_healing)
                            .defaulted("self_healing", &T::self_healing)
                            .defaulted("teammate_healing", &T::teammate_healing)
                            .defaulted("player_barriering", &T::player_barriering);
  return d;
}

const RecordDescriptor<RawMatchItemPurchase>& json_descriptor(const RawMatchItemPurchase*) {
  using T = RawMatchItemPurchase;
  // A null sold_time_s ends up as 0, the same value that marks an item as not sold.
  static const auto d = RecordDescriptor<T>("RawMatchItemPurchase")
                            .null_as_absent()
                            .defaulted("item_id", &T::item_id)
                            .defaulted("game_time_s", &T::game_time_s)
                            .defaulted("sold_time_s", &T::sold_time_s);
  return d;
}

const RecordDescriptor<RawMatchMetaPlayer>& json_descriptor(const RawMatchMetaPlayer*) {
  using T = RawMatchMetaPlayer;
  // No member is required, so a player with null items and stats still reads and simply has two
  // empty lists.
  static const auto d = RecordDescriptor<T>("RawMatchMetaPlayer")
                            .null_as_absent()
                            .defaulted("account_id", &T::account_id)
                            .defaulted("player_slot", &T::player_slot)
                            .defaulted("team", &T::team)
                            .defaulted("hero_id", &T::hero_id)
                            .defaulted("kills", &T::kills)
                            .defaulted("deaths", &T::deaths)
                            .defaulted("assists", &T::assists)
                            .defaulted("net_worth", &T::net_worth)
                            .defaulted("level", &T::level)
                            .defaulted("items", &T::items)
                            .defaulted("stats", &T::stats);
  return d;
}

const RecordDescriptor<RawMatchInfo>& json_descriptor(const RawMatchInfo*) {
  using T = RawMatchInfo;
  // With every member defaulted, a missing key cannot make this record fail. A caller that needs a
  // real match has to check match_id for 0.
  static const auto d = RecordDescriptor<T>("RawMatchInfo")
                            .null_as_absent()
                            .defaulted("match_id", &T::match_id)
                            .defaulted("duration_s", &T::duration_s)
                            .defaulted("winning_team", &T::winning_team)
                            .defaulted("players", &T::players)
                            .reader(deserialize_raw_match_meta_player);
  return d;
}

const RecordDescriptor<RawMatchMetadataWrapped>& json_descriptor(const RawMatchMetadataWrapped*) {
  // match_info is required, and this is what tells the shapes apart: a bare match lacks the key,
  // fails here and is left to the next alternative.
  static const auto d = RecordDescriptor<RawMatchMetadataWrapped>::variant("RawMatchMetadataEnvelope", "Wrapped")
                            .required("match_info", &RawMatchMetadataWrapped::match_info);
  return d;
}

const json::UntaggedDescriptor<RawMatchMetadataEnvelope>& json_untagged(const RawMatchMetadataEnvelope*) {
  // The order matters. RawMatchInfo requires no key, so placed first it could take a wrapped
  // answer as a match with id 0 and no players.
  static const auto d = json::UntaggedDescriptor<RawMatchMetadataEnvelope>("RawMatchMetadataEnvelope")
                            .alternative<RawMatchMetadataWrapped>()
                            .alternative<RawMatchInfo>();
  return d;
}

// The reference points into this envelope and must not outlive it. With two alternatives, a failed
// get_if means that the variant holds the bare RawMatchInfo.
const RawMatchInfo& RawMatchMetadataEnvelope::info() const {
  if (const auto* w = std::get_if<RawMatchMetadataWrapped>(this)) return w->match_info;
  return std::get<RawMatchInfo>(*this);
}

Result<RawMatchInfo> deserialize_raw_match_info(const json::JsonValue& value) {
  return json::read_json<RawMatchInfo>(value);
}

Status deserialize_raw_match_meta_player(json::JsonSource& src, std::vector<RawMatchMetaPlayer>& out) {
  return json::JsonCodec<std::vector<RawMatchMetaPlayer>>::read(src, out);
}

Result<RawMatchInfo> read_match_metadata(std::string_view body) {
  auto env = json::read_json<RawMatchMetadataEnvelope>(body);
  if (!env) return std::unexpected(std::move(env.error()));
  // info() returns a reference into the local env, so the match is copied into the result before
  // env is destroyed.
  return env->info();
}

}  // namespace vv

namespace vv::json {

Status JsonCodec<RawMatchMetadataWrapped>::read(JsonSource& s, RawMatchMetadataWrapped& v) {
  // Looks at the kind of the next value without consuming it, so d.read below still starts at the
  // beginning of that value.
  auto t = s.peek();
  if (!t) return std::unexpected(std::move(t.error()));
  const auto& d = descriptor_of<RawMatchMetadataWrapped>();
  // Turns away arrays before the descriptor sees them, with an error that carries the descriptor's
  // own description of the expected type.
  if (*t != JsonToken::Object) return s.invalid_type(d.description());
  return d.read(s, v);
}

}  // namespace vv::json
