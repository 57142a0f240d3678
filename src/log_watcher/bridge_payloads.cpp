/*
 * Turns the JSON text of a bridge line into a raw live or roster record, or into an error. Both
 * public readers go through one template, which checks the size of the text, parses it, and then
 * measures the strings and lists that came out. The descriptors tie JSON keys to struct members
 * and are picked by the type of an unused pointer parameter. Nothing is shortened to fit: one
 * string or list over its limit fails the whole payload.
 */
#include "src/log_watcher/bridge_payloads.h"

#include <fmt/format.h>

#include "src/records/json/record_descriptor.h"

namespace vv {
namespace {

Status check_string(std::string_view s) {
  if (s.size() > kMaxBridgeStringBytes)
    return fail(fmt::format("string of {} bytes, at most {} allowed", s.size(), kMaxBridgeStringBytes));
  return {};
}

// An absent string passes, as there is nothing to measure.
Status check_string(const std::optional<std::string>& s) { return s ? check_string(std::string_view(*s)) : Status{}; }

// The limit itself is allowed. `what` goes into the message after the count, so 13 live players
// give "13 players, at most 12 allowed".
Status check_count(size_t count, size_t limit, std::string_view what) {
  if (count > limit) return fail(fmt::format("{} {}, at most {} allowed", count, what, limit));
  return {};
}

// Each list is counted before it is walked, so the loops never run past the limits. Items that are
// numbers have no text to check and only count towards the number of items.
Status check_limits(const RawLivePayload& p) {
  if (auto s = check_string(std::string_view(p.side)); !s) return s;
  if (auto s = check_string(p.clock); !s) return s;
  if (auto s = check_count(p.players.size(), kMaxLivePlayers, "players"); !s) return s;
  for (const RawLivePlayer& player : p.players) {
    // The loop goes over pointers because an initializer list of the optionals themselves would
    // copy every string.
    for (const auto* text : {&player.n, &player.hn, &player.s})
      if (auto s = check_string(*text); !s) return s;
    if (auto s = check_count(player.it.size(), kMaxPlayerItems, "items"); !s) return s;
    for (const json::JsonValue& item : player.it)
      if (item.is_string())
        if (auto s = check_string(std::string_view(item.string)); !s) return s;
  }
  return {};
}

Status check_limits(const RawRosterPayload& p) {
  if (auto s = check_count(p.teams.size(), kMaxRosterTeams, "teams"); !s) return s;
  for (const RawRosterTeam& team : p.teams) {
    if (auto s = check_count(team.players.size(), kMaxRosterTeamPlayers, "players in a team"); !s) return s;
    for (const RawRosterPlayer& player : team.players) {
      if (auto s = check_string(player.n); !s) return s;
      if (auto s = check_string(player.id); !s) return s;
    }
  }
  return {};
}

template <class T>
Result<T> read_payload(std::string_view json_text) {
  // This test comes before the parser so that an oversized text costs no parsing. The finer limits
  // need the parsed record and follow after it.
  if (json_text.size() > kMaxBridgeJsonBytes)
    return fail(fmt::format("payload of {} bytes, at most {} allowed", json_text.size(), kMaxBridgeJsonBytes));
  auto payload = json::read_json<T>(json_text);
  if (!payload) return payload;
  // The error has to be moved into a new unexpected value, because Status and Result<T> are
  // different types.
  if (auto s = check_limits(*payload); !s) return std::unexpected(std::move(s.error()));
  return payload;
}

}  // namespace

const json::RecordDescriptor<RawLivePlayer>& json_descriptor(const RawLivePlayer*) {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid. Keys bound with optional() go to std::optional members, where a missing number can be
  // told from zero; those bound with defaulted() go to plain members that have a starting value in
  // the struct.
  static const auto d = json::RecordDescriptor<RawLivePlayer>("RawLivePlayer")
                            .optional("n", &RawLivePlayer::n)
                            .optional("hid", &RawLivePlayer::hid)
                            .optional("hn", &RawLivePlayer::hn)
                            .optional("s", &RawLivePlayer::s)
                            .optional("l", &RawLivePlayer::l)
                            .optional("k", &RawLivePlayer::k)
                            .optional("d", &RawLivePlayer::d)
                            .optional("a", &RawLivePlayer::a)
                            .optional("o", &RawLivePlayer::o)
                            .defaulted("me", &RawLivePlayer::me)
                            .defaulted("dead", &RawLivePlayer::dead)
                            .defaulted("it", &RawLivePlayer::it);
  return d;
}

const json::RecordDescriptor<RawLivePayload>& json_descriptor(const RawLivePayload*) {
  static const auto d = json::RecordDescriptor<RawLivePayload>("RawLivePayload")
                            .required("v", &RawLivePayload::v)
                            .required("side", &RawLivePayload::side)
                            .optional("clock", &RawLivePayload::clock)
                            .defaulted("players", &RawLivePayload::players);
  return d;
}

const json::RecordDescriptor<RawRosterPlayer>& json_descriptor(const RawRosterPlayer*) {
  static const auto d = json::RecordDescriptor<RawRosterPlayer>("RawRosterPlayer")
                            .optional("n", &RawRosterPlayer::n)
                            .optional("id", &RawRosterPlayer::id);
  return d;
}

const json::RecordDescriptor<RawRosterTeam>& json_descriptor(const RawRosterTeam*) {
  static const auto d =
      json::RecordDescriptor<RawRosterTeam>("RawRosterTeam").defaulted("players", &RawRosterTeam::players);
  return d;
}

const json::RecordDescriptor<RawRosterPayload>& json_descriptor(const RawRosterPayload*) {
  static const auto d = json::RecordDescriptor<RawRosterPayload>("RawRosterPayload")
                            .required("v", &RawRosterPayload::v)
                            .defaulted("teams", &RawRosterPayload::teams);
  return d;
}

Result<RawLivePayload> deserialize_raw_live_payload(std::string_view json_text) {
  return read_payload<RawLivePayload>(json_text);
}

Result<RawRosterPayload> deserialize_raw_roster_payload(std::string_view json_text) {
  return read_payload<RawRosterPayload>(json_text);
}

}  // namespace vv
