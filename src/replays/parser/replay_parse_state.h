#pragma once
// The replay parser's working state, kept across ticks and turned into the timeline at the end.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "demo/io/reader.h"
#include "demo/messages/game/match_metadata.h"
#include "src/replays/analytics/replay_timeline.h"
#include "src/replays/parser/npc_tables.h"
#include "src/replays/vpk_assets/particle_names.h"

namespace vv {

class ReplayProgressSink;

// A player as the ticks see it: slot = order of first sight, and its controller entity.
struct ParserPlayer {
  ReplayPlayer player;
  int32_t controller_index = 0;
};

// An item bought or sold, still naming the game's raw purchaser slot.
struct ReplayItemChange {
  int32_t tick = 0;
  float time_s = 0.0f;
  float match_time_s = 0.0f;
  int32_t purchaser_slot = 0;
  uint32_t item_id = 0;
  bool sold = false;
  bool quickbuy = false;
};

struct ReplayParseState {
  demo::DecodeLimits limits;
  // The longest replay time sampled: the clamp of the duration and of every sampling clock.
  float sample_time_limit_s = 14400.0f;
  float max_replay_time = 0.0f;
  std::optional<float> match_end;  // replay time at which the match ended
  float game_start_time = 0.0f;
  int64_t game_state = 0;
  std::vector<ParserPlayer> players;
  std::unordered_map<int64_t, uint8_t> controller_slots;  // controller entity index -> slot
  std::optional<uint64_t> focus_steam_id;
  std::vector<ReplayItemChange> item_changes;
  std::optional<demo::MatchInfo> post_match_details;
  // The lists under construction; match_id holds the id taken from the file name.
  ReplayTimeline timeline;
  float playback_time = 0.0f;     // the file info's playback time D
  float total_ticks = 120000.0f;  // the file info's tick count, at least 1
  std::unordered_set<std::string> projectile_classes;
  std::shared_ptr<const ParticleNameTable> particle_names;
  std::vector<NeutralSpawnMarker> neutral_markers;
  const ReplayProgressSink* progress = nullptr;
};

// Reserves the periodic lists for a playback time, clamped to the sample time limit; a failed
// reservation is ignored.
void reserve_replay_lists(ReplayParseState& state);

}  // namespace vv
