/*
 * Defines the records for a demo's header and closing info, the two decoders that fill them, and
 * two helpers that turn the info into plain numbers. Optional members keep a field that was not
 * sent apart from one sent as zero, false or empty, and the helpers put defaults in place of the
 * missing ones.
 */
#pragma once
// The file header and file info messages; both own their texts.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "src/core/protobuf_wire.h"

namespace vv::demo {

struct CDemoFileHeader {
  // Not optional, unlike the rest of the header, so the record alone can't tell a missing stamp
  // from an empty one.
  std::string demo_file_stamp;
  std::optional<int32_t> patch_version;
  std::optional<std::string> server_name;
  std::optional<std::string> client_name;
  std::optional<std::string> map_name;
  std::optional<std::string> game_directory;
  std::optional<int32_t> fullpackets_version;
  std::optional<bool> allow_clientside_entities;
  std::optional<bool> allow_clientside_particles;
  std::optional<std::string> addons;
  std::optional<std::string> demo_version_name;
  std::optional<std::string> demo_version_guid;
  std::optional<int32_t> build_num;
  std::optional<std::string> game;
  std::optional<int32_t> server_start_tick;
};

struct CPlayerInfo {
  std::optional<std::string> hero_name;
  std::optional<std::string> player_name;
  std::optional<bool> is_fake_client;
  std::optional<uint64_t> steamid;
  std::optional<int32_t> game_team;
};

struct CHeroSelectEvent {
  std::optional<bool> is_pick;
  std::optional<int32_t> team;
  std::optional<int32_t> hero_id;
};

struct CDotaGameInfo {
  std::optional<uint64_t> match_id;
  std::optional<int32_t> game_mode;
  std::optional<int32_t> game_winner;
  // Empty both when no player was sent and when game data holds none, as a vector has no separate
  // absent state.
  std::vector<CPlayerInfo> player_info;
  std::optional<int32_t> leagueid;
  std::vector<CHeroSelectEvent> picks_bans;
  std::optional<int32_t> radiant_team_id;
  std::optional<int32_t> dire_team_id;
  std::optional<std::string> radiant_team_tag;
  std::optional<std::string> dire_team_tag;
  std::optional<int32_t> end_time;
};

struct CcsGameInfo {
  std::vector<int32_t> round_start_ticks;
};

struct CGameInfo {
  std::optional<CDotaGameInfo> dota;
  std::optional<CcsGameInfo> cs;
};

struct CDemoFileInfo {
  std::optional<float> playback_time;
  std::optional<int32_t> playback_ticks;
  std::optional<int32_t> playback_frames;
  std::optional<CGameInfo> game_info;
};

proto::ProtoResult<CDemoFileHeader> decode_demo_file_header(std::span<const uint8_t> bytes);
proto::ProtoResult<CDemoFileInfo> decode_demo_file_info(std::span<const uint8_t> bytes);

// What the replay parser takes from the file info.
inline int32_t expected_tick_count(const CDemoFileInfo& info) {
  // Without a tick count the estimate is 120000, which is a default and not a measured length.
  if (!info.playback_ticks) return 120000;
  // Zero and negative counts become 1, so the result is at least 1 and can serve as a divisor: -5
  // gives 1, and 900 stays 900.
  return *info.playback_ticks < 1 ? 1 : *info.playback_ticks;
}
// A result of 0 may mean a missing time or a recorded zero, and a present value passes through
// unchanged, even if negative.
inline float match_length_s(const CDemoFileInfo& info) { return info.playback_time.value_or(0.0f); }

}  // namespace vv::demo
