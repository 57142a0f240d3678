// The list answers beside one match's metadata: items per player, active matches and the
// pre-matchmaking badges.
#include "src/records/match_metadata.h"

#include "src/core/text.h"

namespace vv {

using json::RecordDescriptor;

namespace {

// The team as the API sends it (1 or 0): the flag reader takes `true` as no team 1.
void write_team_flag(json::JsonWriter& w, const bool& team) { w.u64(team ? 1 : 0); }

}  // namespace

// The descriptor is a function-local static, built on the first call and shared by reference
// afterwards; the pointer argument is unnamed and only selects the overload. Order in the chain
// matters: reader() and writer() apply to the member named just before them, so both belong to
// "team" here, and a member inserted between would take them over.
const RecordDescriptor<MatchItemsPlayer>& json_descriptor(const MatchItemsPlayer*) {
  using T = MatchItemsPlayer;
  static const auto d = RecordDescriptor<T>("MatchItemsPlayer")
                            .null_as_absent()
                            .required("account_id", &T::account_id)
                            .defaulted("hero_id", &T::hero_id)
                            .defaulted("player_slot", &T::player_slot)
                            .defaulted("team", &T::team)
                            .reader(deserialize_team_flag)
                            .writer(write_team_flag)
                            .defaulted("items", &T::items);
  return d;
}

// The match id is the one member an entry must bring. The nested players go through
// deserialize_match_items_player, so each of them is held to the rules of the MatchItemsPlayer
// descriptor, its required account_id included.
const RecordDescriptor<MatchItemsMeta>& json_descriptor(const MatchItemsMeta*) {
  using T = MatchItemsMeta;
  static const auto d = RecordDescriptor<T>("MatchItemsMeta")
                            .null_as_absent()
                            .required("match_id", &T::match_id)
                            .defaulted("match_mode", &T::match_mode)
                            .defaulted("game_mode", &T::game_mode)
                            .defaulted("players", &T::players)
                            .reader(deserialize_match_items_player);
  return d;
}

// Nothing is required of an active player. The team is read here by the field's own default
// reader, not by deserialize_team_flag, so the two records treat that member differently.
const RecordDescriptor<RawActivePlayer>& json_descriptor(const RawActivePlayer*) {
  using T = RawActivePlayer;
  static const auto d = RecordDescriptor<T>("RawActivePlayer")
                            .null_as_absent()
                            .defaulted("account_id", &T::account_id)
                            .defaulted("team", &T::team)
                            .defaulted("hero_id", &T::hero_id);
  return d;
}

// No member is required at this level either; the reader at the end belongs to "players" alone.
const RecordDescriptor<RawActiveMatch>& json_descriptor(const RawActiveMatch*) {
  using T = RawActiveMatch;
  static const auto d = RecordDescriptor<T>("RawActiveMatch")
                            .null_as_absent()
                            .defaulted("match_id", &T::match_id)
                            .defaulted("start_time", &T::start_time)
                            .defaulted("net_worth_team_0", &T::net_worth_team_0)
                            .defaulted("net_worth_team_1", &T::net_worth_team_1)
                            .defaulted("match_mode_parsed", &T::match_mode_parsed)
                            .defaulted("match_score", &T::match_score)
                            .defaulted("players", &T::players)
                            .reader(deserialize_raw_active_player);
  return d;
}

// The three badge averages may be left out, the match id may not, since without it a row could not
// be tied to its match.
const RecordDescriptor<PreMmMatchMeta>& json_descriptor(const PreMmMatchMeta*) {
  using T = PreMmMatchMeta;
  static const auto d = RecordDescriptor<T>("PreMmMatchMeta")
                            .null_as_absent()
                            .required("match_id", &T::match_id)
                            .defaulted("average_badge_team0", &T::average_badge_team0)
                            .defaulted("average_badge_team1", &T::average_badge_team1)
                            .defaulted("average_badge", &T::average_badge);
  return d;
}

// Reads the whole array, not one player as the name suggests; the signature is the one reader() is
// given for a vector field.
Status deserialize_match_items_player(json::JsonSource& src, std::vector<MatchItemsPlayer>& out) {
  return json::JsonCodec<std::vector<MatchItemsPlayer>>::read(src, out);
}

Status deserialize_raw_active_player(json::JsonSource& src, std::vector<RawActivePlayer>& out) {
  return json::JsonCodec<std::vector<RawActivePlayer>>::read(src, out);
}

// Turns the forms a team comes in into one flag. Only a failed read is an error, and it leaves
// `out` untouched; a value of an unexpected kind still succeeds.
Status deserialize_team_flag(json::JsonSource& src, bool& out) {
  json::JsonValue v;
  // The value is buffered before its kind is looked at, so the source has moved past it whichever
  // case follows.
  if (auto r = src.read_value(v); !r) return r;
  switch (v.kind) {
    case json::JsonKind::Unsigned:
      out = v.unsigned_value != 0;
      break;
    case json::JsonKind::String: {
      std::string_view t = trim_white_space(v.string);
      // Only the last character after trimming counts: "Team1" and " 1 " give true, "Team0" and a
      // blank string give false. The empty check must come first, as back() on an empty view is
      // undefined.
      out = !t.empty() && t.back() == '1';
      break;
    }
    default:
      out = false;
      break;
  }
  return {};
}

// The element type alone decides how the body is read: read_json finds the descriptor above
// through it. The two readers below work the same way.
Result<std::vector<MatchItemsMeta>> read_match_items_metas(std::string_view body) {
  return json::read_json<std::vector<MatchItemsMeta>>(body);
}

Result<std::vector<PreMmMatchMeta>> read_pre_mm_match_metas(std::string_view body) {
  return json::read_json<std::vector<PreMmMatchMeta>>(body);
}

Result<std::vector<RawActiveMatch>> read_active_matches(std::string_view body) {
  return json::read_json<std::vector<RawActiveMatch>>(body);
}

}  // namespace vv
