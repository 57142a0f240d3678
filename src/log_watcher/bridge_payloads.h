#pragma once
// JSON payloads of the bridge script's console lines.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"
#include "src/records/json/json_value.h"

namespace vv::json {
template <class T>
class RecordDescriptor;
}

namespace vv {

struct RawLivePlayer {
  std::optional<std::string> n;   // player name, may carry markup
  std::optional<uint32_t> hid;    // hero id
  std::optional<std::string> hn;  // hero name
  std::optional<std::string> s;   // souls as the HUD prints them ("12.5k")
  std::optional<int32_t> l;
  std::optional<int32_t> k;
  std::optional<int32_t> d;
  std::optional<int32_t> a;
  std::optional<int32_t> o;
  bool me = false;
  bool dead = false;
  std::vector<json::JsonValue> it;  // item ids (numbers) or names / image paths (strings)
};

struct RawLivePayload {
  uint32_t v = 0;
  std::string side;  // "friendly", "enemy" or a panel name
  std::optional<std::string> clock;
  std::vector<RawLivePlayer> players;
};

struct RawRosterPlayer {
  std::optional<std::string> n;
  std::optional<std::string> id;  // account id or SteamID64 as decimal text
};

struct RawRosterTeam {
  std::vector<RawRosterPlayer> players;
};

struct RawRosterPayload {
  uint32_t v = 0;
  std::vector<RawRosterTeam> teams;
};

// Size limits on what one bridge line may carry; a payload over any of them is refused.
inline constexpr size_t kMaxBridgeJsonBytes = 65536;
inline constexpr size_t kMaxLivePlayers = 12;
inline constexpr size_t kMaxRosterTeams = 4;
inline constexpr size_t kMaxRosterTeamPlayers = 12;
inline constexpr size_t kMaxPlayerItems = 32;
inline constexpr size_t kMaxBridgeStringBytes = 512;

const json::RecordDescriptor<RawLivePlayer>& json_descriptor(const RawLivePlayer*);
const json::RecordDescriptor<RawLivePayload>& json_descriptor(const RawLivePayload*);
const json::RecordDescriptor<RawRosterPlayer>& json_descriptor(const RawRosterPlayer*);
const json::RecordDescriptor<RawRosterTeam>& json_descriptor(const RawRosterTeam*);
const json::RecordDescriptor<RawRosterPayload>& json_descriptor(const RawRosterPayload*);

// Read the JSON text that follows a bridge tag; a payload over the size limits fails too.
Result<RawLivePayload> deserialize_raw_live_payload(std::string_view json_text);
Result<RawRosterPayload> deserialize_raw_roster_payload(std::string_view json_text);

}  // namespace vv
